// The analysis page in Debian's Chromium, headless: it loads the engine in its worker, takes a
// position from the FEN box, shows the analysis lines, refuses an illegal move, and answers a
// move made on the board with one of the engine's. Served cross-origin isolated it runs the
// threaded engine, from a plain static server the one-thread engine. Screenshots are kept as
// test artefacts.
'use strict';
const test = require('node:test');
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
// After 1 e4 e5 2 Nf3 Nc6: White's bishop goes to b5; e1e3 is no move.
const FEN = 'r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3';
const WAIT = { timeout: 60000 };

// The page as web/serve.py serves it (cross-origin isolated), or as a plain static server
// does (the site build-web/ holds for one).
function startServer(plain) {
  const server = plain
    ? spawn('python3', ['-u', '-m', 'http.server', '--bind', '127.0.0.1', '0', '--directory',
      path.join(PACKAGE, '..', 'site')], { stdio: ['ignore', 'pipe', 'ignore'] })
    : spawn('python3', [path.join(__dirname, '..', 'serve.py'), '--port', '0', '--engine', PACKAGE],
      { stdio: ['ignore', 'pipe', 'inherit'] });
  return new Promise((resolve, reject) => {
    server.stdout.setEncoding('utf8');
    server.stdout.once('data', (text) => resolve({ server, url: text.match(/http:\/\/[0-9.:]+\//)[0] }));
    server.once('exit', () => reject(new Error('the page server did not start')));
  });
}

async function launch() {
  const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
    '--disable-component-update', '--disable-sync'];
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  return puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    userDataDir: fs.mkdtempSync(path.join(os.tmpdir(), 'quarvint-chromium-')),
    args,
    defaultViewport: { width: 1180, height: 620 },
  });
}

const text = (page, selector) => page.$eval(selector, (e) => e.value !== undefined ? e.value : e.textContent);

const SERVINGS = [
  { name: 'cross-origin isolated, with threads', plain: false, suffix: '' },
  { name: 'from a plain static server, on one thread', plain: true, suffix: '-single' },
];

for (const serving of SERVINGS) {
  test(`the analysis page, ${serving.name}, analyses a position and plays a move against a move on the board`, async () => {
    fs.mkdirSync(ARTEFACTS, { recursive: true });
    const { server, url } = await startServer(serving.plain);
    const browser = await launch();
    try {
      const page = await browser.newPage();
      const errors = [];
      page.on('pageerror', (e) => errors.push(e.message));
      await page.goto(url);
      await page.waitForFunction(() => document.getElementById('status').textContent.includes('Quarvint'), WAIT);
      assert.strictEqual(await page.evaluate(() => self.crossOriginIsolated), !serving.plain);

      await page.$eval('#fen', (e, fen) => { e.value = fen; }, FEN);
      await page.click('#set-fen');
      await page.click('#analyse');
      // Three lines (the page's default MultiPV), each scored, once the search is at depth 8.
      await page.waitForFunction(() => {
        const rows = [...document.querySelectorAll('#lines tr')];
        return rows.length === 3 && rows.every((r) => Number(r.cells[1].textContent.slice(1)) >= 8);
      }, WAIT);
      const rows = await page.$$eval('#lines tr', (rs) => rs.map((r) => [...r.cells].map((c) => c.textContent)));
      for (const [score, , pv] of rows) {
        assert.match(score, /^([+-]?\d+\.\d\d|#-?\d+)$/);
        assert.match(pv, /^([a-h][1-8][a-h][1-8][qrbn]? ?)+$/);
      }
      assert.strictEqual(new Set(rows.map((r) => r[2].split(' ')[0])).size, 3, 'three different first moves');
      const bar = await page.$eval('#bar-white', (e) => parseFloat(e.style.height));
      assert.ok(bar > 0 && bar < 100, 'the bar shows a score short of mate: ' + bar);
      assert.strictEqual(await text(page, '#fen'), FEN);
      await page.screenshot({ path: path.join(ARTEFACTS, `analysis${serving.suffix}.png`) });

      await page.click('#stop');
      await page.click('rect[data-square="e1"]');
      await page.click('rect[data-square="e3"]');
      await page.waitForFunction(() => document.getElementById('status').textContent.includes('illegal move: e1e3'), WAIT);
      assert.strictEqual(await text(page, '#fen'), FEN);

      await page.click('#play');
      await page.click('rect[data-square="f1"]');
      await page.click('rect[data-square="b5"]');
      await page.waitForFunction(() => /The engine played [a-h][1-8][a-h][1-8]/.test(
        document.getElementById('status').textContent), WAIT);
      await page.waitForFunction(() => / w /.test(document.getElementById('fen').value), WAIT);
      const fen = await text(page, '#fen');
      const [placement, side, , , , number] = fen.split(' ');
      assert.strictEqual(placement.split('/')[7], 'RNBQK2R', 'the bishop has left f1: ' + fen);
      assert.deepStrictEqual([side, number], ['w', '4'], 'Black has answered: ' + fen);
      await page.screenshot({ path: path.join(ARTEFACTS, `after-reply${serving.suffix}.png`) });
      assert.deepStrictEqual(errors, []);
    } finally {
      await browser.close();
      server.kill();
    }
  });
}

// Puts the engine's limited-strength options into its "uci" reply before "uciok" (withElo),
// or takes them out, so that the page meets an engine with them and one without whatever
// the build lists; and records the lines the page sends and receives.
function interceptEngine(withElo) {
  const Native = self.Worker;
  self.engineSent = [];
  self.engineReceived = [];
  self.Worker = class extends Native {
    postMessage(line) {
      self.engineSent.push(String(line));
      super.postMessage(line);
    }

    set onmessage(handler) {
      super.onmessage = (event) => {
        let lines = [String(event.data)];
        if (/^option name (UCI_Elo|UCI_LimitStrength) /.test(lines[0])) lines = [];
        if (withElo && lines[0] === 'uciok') {
          lines = ['option name UCI_Elo type spin default 1500 min 1350 max 2850',
            'option name UCI_LimitStrength type check default false', 'uciok'];
        }
        for (const line of lines) {
          self.engineReceived.push(line);
          handler({ data: line });
        }
      };
    }
  };
}

// The setoption lines sent right before the last `go` line.
function settingsBefore(sent, go) {
  const at = sent.lastIndexOf(go);
  assert.ok(at >= 0, 'no "' + go + '" in ' + sent.join(' | '));
  let from = at;
  while (from > 0 && sent[from - 1].startsWith('setoption ')) --from;
  return sent.slice(from, at);
}

test('the play mode offers UCI_Elo beside the Skill Level where the engine lists it', async (t) => {
  fs.mkdirSync(ARTEFACTS, { recursive: true });
  const { server, url } = await startServer(true);
  const browser = await launch();
  try {
    const cases = [
      { withElo: true, play: ['setoption name UCI_LimitStrength value true', 'setoption name UCI_Elo value 1800',
        'setoption name Skill Level value 0', 'setoption name MultiPV value 1'],
      analyse: ['setoption name UCI_LimitStrength value false', 'setoption name Skill Level value 0',
        'setoption name MultiPV value 3'] },
      { withElo: false, play: ['setoption name Skill Level value 5', 'setoption name MultiPV value 1'],
        analyse: ['setoption name Skill Level value 0', 'setoption name MultiPV value 3'] },
    ];
    for (const c of cases) {
      await t.test(c.withElo ? 'an engine with UCI_Elo and UCI_LimitStrength' : 'an engine without them', async () => {
        const page = await browser.newPage();
        await page.evaluateOnNewDocument(interceptEngine, c.withElo);
        await page.goto(url);
        await page.waitForFunction(() => self.engineReceived.includes('uciok'), WAIT);
        assert.strictEqual(await page.$eval('#skill-control', (e) => e.hidden), false);
        assert.strictEqual(await page.$eval('#elo-control', (e) => e.hidden), !c.withElo);
        if (c.withElo) {
          assert.deepStrictEqual(await page.$eval('#elo', (e) => [e.min, e.max, e.value]), ['1350', '2850', '1500']);
          await page.click('#limit');
          assert.strictEqual(await page.$eval('#skill', (e) => e.disabled), true);
          await page.$eval('#elo', (e) => { e.value = '1800'; });
        }
        await page.select('#movetime', '300');
        await page.click('#engine-move');
        await page.waitForFunction(() => /The engine played/.test(document.getElementById('status').textContent), WAIT);
        if (c.withElo) await page.screenshot({ path: path.join(ARTEFACTS, 'play-elo-single.png') });
        await page.click('#analyse');
        await page.click('#stop');
        const sent = await page.evaluate(() => self.engineSent);
        assert.deepStrictEqual(settingsBefore(sent, 'go movetime 300'), c.play);
        assert.deepStrictEqual(settingsBefore(sent, 'go infinite'), c.analyse);
        await page.close();
      });
    }
  } finally {
    await browser.close();
    server.kill();
  }
});
