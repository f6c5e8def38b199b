// Drives the analysis page in Debian's Chromium, headless, as a user does: the page served
// by web/serve.py (cross-origin isolated: the threaded engine) or by a plain static server
// (the one-thread engine), moves made with the mouse on the board's squares.
'use strict';
const assert = require('node:assert');
const { spawn } = require('node:child_process');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const puppeteer = require('puppeteer-core');
const { PACKAGE } = require('./engine_process.js');

const CHROMIUM = process.env.CHROMIUM || '/usr/bin/chromium';
const ARTEFACTS = process.env.QUARVINT_WEB_ARTEFACTS ||
  path.join(__dirname, '..', '..', 'build-web', 'test-artefacts');
const SITE = path.join(PACKAGE, '..', 'site');
const WAIT = { timeout: 60000 };

function startServer(plain, site = SITE) {
  const server = plain
    ? spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0', '--directory', site],
      { stdio: ['ignore', 'pipe', 'ignore'] })
    : spawn('python3', [path.join(__dirname, '..', 'serve.py'), '--port', '0', '--site', SITE, '--engine', PACKAGE],
      { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    server.stdout.setEncoding('utf8');
    server.stdout.once('data', (text) => resolve({ server, url: text.match(/http:\/\/[0-9.:]+\//)[0] }));
    server.once('exit', () => reject(new Error('the page server did not start')));
  });
}

async function launch(viewport = { width: 1180, height: 760 }) {
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'quarvint-chromium-')),
    args,
    defaultViewport: viewport,
    protocolTimeout: 60000,
  });
}

// A browser on a server for the body of a test; `body` gets { browser, url, open }, where
// open(hash) gives a page at the address with that hash, whose engine has answered. A plain
// server serves `site` (by default the one web/build.sh makes).
async function withPage(plain, body, { viewport, site } = {}) {
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  const { server, url } = await startServer(plain, site);
  const browser = await launch(viewport);
  const errors = [];
  const open = async (hash = '', before) => {
    const page = await browser.newPage();
    page.on('pageerror', (e) => errors.push(e.message));
    if (before) await before(page);
    await page.goto(url + hash);
    await page.waitForFunction(() => document.getElementById('engine-name').textContent.includes('Quarvint') &&
      document.body.dataset.engine === 'ready', WAIT);
    return page;
  };
  try {
    await body({ browser, url, open });
    assert.deepStrictEqual(errors, []);
  } catch (e) {
    // The page's own errors tell more than the symptom a step met.
    if (errors.length) e.message += '\nthe page\'s errors: ' + errors.join(' | ');
    throw e;
  } finally {
    await browser.close();
    server.kill();
  }
}

const text = (page, selector) => page.$eval(selector, (e) => (e.value !== undefined ? e.value : e.textContent));

// The centre of a square on the screen, the board's orientation taken into account.
async function squareAt(page, square) {
  return page.evaluate((name) => {
    const box = document.querySelector('cg-board').getBoundingClientRect();
    const black = document.querySelector('.cg-wrap').classList.contains('orientation-black');
    const file = 'abcdefgh'.indexOf(name[0]);
    const rank = Number(name[1]) - 1;
    const x = black ? 7 - file : file;
    const y = black ? rank : 7 - rank;
    return { x: box.left + (x + 0.5) * box.width / 8, y: box.top + (y + 0.5) * box.height / 8 };
  }, square);
}

async function clickSquare(page, square) {
  const { x, y } = await squareAt(page, square);
  await page.mouse.click(x, y);
}

// Two clicks: the piece, then where it goes.
async function clickMove(page, from, to) {
  await clickSquare(page, from);
  await clickSquare(page, to);
}

async function dragMove(page, from, to) {
  const a = await squareAt(page, from);
  const b = await squareAt(page, to);
  await page.mouse.move(a.x, a.y);
  await page.mouse.down();
  await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 4 });
  await page.mouse.move(b.x, b.y, { steps: 4 });
  await page.mouse.up();
}

// The moves of the move list, in SAN.
const moveList = (page) => page.$$eval('#moves button', (bs) => bs.map((b) => b.textContent));

// Asserts that the move list becomes `expected` (the board reports a move a moment after the
// mouse has made it); a list that is to stay as it is gets a moment to change first.
async function movesBecome(page, expected, { unchanged = false } = {}) {
  if (unchanged) await sleep(400);
  else {
    await page.waitForFunction((e) => JSON.stringify([...document.querySelectorAll('#moves button')]
      .map((b) => b.textContent)) === e, { timeout: 5000 }, JSON.stringify(expected)).catch(() => {});
  }
  assert.deepStrictEqual(await moveList(page), expected);
}

const waitText = (page, selector, pattern) => page.waitForFunction((s, source) =>
  new RegExp(source).test(document.querySelector(s).textContent), WAIT, selector, pattern.source);

const barHeight = (page) => page.$eval('#bar-white', (e) => parseFloat(e.style.height));

// The lines of the engine as shown: [score, depth, moves in SAN].
const lines = (page) => page.$$eval('#lines tr', (rs) => rs.map((r) => [...r.cells].map((c) => c.textContent)));

async function waitLines(page, count, depth) {
  await page.waitForFunction((n, d) => {
    const rows = [...document.querySelectorAll('#lines tr')];
    return rows.length === n && rows.every((r) => Number(r.cells[1].textContent.slice(1)) >= d);
  }, WAIT, count, depth);
}

const setFen = async (page, fen) => {
  await page.$eval('#fen', (e) => { e.value = ''; });
  await page.type('#fen', fen);
  await page.keyboard.press('Enter');
};

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

module.exports = {
  ARTEFACTS, SITE, WAIT, withPage, text, squareAt, clickSquare, clickMove, dragMove, moveList, movesBecome,
  waitText, barHeight, lines, waitLines, setFen, sleep, startServer, launch,
};
