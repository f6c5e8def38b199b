// The analysis page in Debian's Chromium, headless, used as a person uses it: positions from
// the FEN box, the engine's lines, moves by drag and by clicks, the move list, PGN, the
// address, games against the engine, and what the page says when something is wrong.
// Screenshots are kept as test artefacts.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const {
  ARTEFACTS, SITE, WAIT, withPage, text, clickMove, dragMove, moveList, movesBecome, waitText,
  barHeight, lines, waitLines, setFen, sleep, launch,
} = require('./page_helpers.js');

// After 1 e4 e5 2 Nf3 Nc6: White's bishop goes to b5; e1e3 is no move.
const FEN = 'r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R w KQkq - 2 3';
// White mates with Rd8.
const BACK_RANK = '6k1/5ppp/8/8/8/8/5PPP/3R2K1 w - - 0 1';

const SERVINGS = [
  { name: 'cross-origin isolated, with threads', plain: false, suffix: '' },
  { name: 'from a plain static server, on one thread', plain: true, suffix: '-single' },
];

for (const serving of SERVINGS) {
  test(`the page ${serving.name} analyses a position and answers a move in a game against the engine`, async () => {
    await withPage(serving.plain, async ({ open }) => {
      const page = await open();
      assert.strictEqual(await page.evaluate(() => self.crossOriginIsolated), !serving.plain);
      // The analysis starts on load.
      await waitLines(page, 3, 4);
      await setFen(page, FEN);
      await waitLines(page, 3, 8);
      // Three lines of different first moves once the depth's lines have all come; the rows
      // are taken as they stood then.
      const rows = await (await page.waitForFunction(() => {
        const shown = [...document.querySelectorAll('#lines tr')].map((r) => [...r.cells].map((c) => c.textContent));
        return new Set(shown.map((r) => r[2].split(' ')[1])).size === 3 && shown;
      }, WAIT)).jsonValue();
      for (const [score, , pv] of rows) {
        assert.match(score, /^([+-]?\d+\.\d\d|#-?\d+)$/);
        assert.match(pv, /^3\. [NBRQK]?[a-h]?[1-8]?x?[a-h][1-8]/, 'the line in SAN from move 3: ' + pv);
      }
      assert.strictEqual(new Set(rows.map((r) => r[2].split(' ')[1])).size, 3, 'three different first moves: ' + JSON.stringify(rows));
      const bar = await barHeight(page);
      assert.ok(bar > 0 && bar < 100, 'the bar shows a score short of mate: ' + bar);
      assert.match(await text(page, '#search-info'), /^depth \d+ · [\d,]+ nodes · [\d,]+ kN\/s · [\d.]+ s · hash [\d.]+%$/);
      assert.strictEqual(await text(page, '#search-mark'), 'running');
      assert.strictEqual(await page.$$eval('.cg-shapes line', (ls) => ls.length), 1, 'the best move\'s arrow');
      assert.strictEqual(await text(page, '#fen'), FEN);
      await page.screenshot({ path: path.join(ARTEFACTS, `analysis${serving.suffix}.png`) });

      // e1e3 is no move: the board keeps the king where it stands.
      await clickMove(page, 'e1', 'e3');
      await movesBecome(page, [], { unchanged: true });
      assert.strictEqual(await text(page, '#fen'), FEN);

      await page.select('#mode', 'white');
      await page.select('#movetime', '300');
      assert.strictEqual(await text(page, '#search-mark'), 'stopped', 'no analysis while playing');
      await dragMove(page, 'f1', 'b5');
      await page.waitForFunction(() => document.querySelectorAll('#moves button').length === 2, WAIT);
      await waitText(page, '#turn', /^White to move\. Your move\.$/);
      const fen = await text(page, '#fen');
      const [placement, side, , , , number] = fen.split(' ');
      assert.strictEqual(placement.split('/')[7], 'RNBQK2R', 'the bishop has left f1: ' + fen);
      assert.deepStrictEqual([side, number], ['w', '4'], 'Black has answered: ' + fen);
      assert.strictEqual((await moveList(page))[0], 'Bb5');
      await page.screenshot({ path: path.join(ARTEFACTS, `after-reply${serving.suffix}.png`) });
    });
  });
}

test('a game played by drag and by clicks to mate is announced; takeback, the move list and the arrow keys go through it', async () => {
  await withPage(true, async ({ open }) => {
    const page = await open();
    await dragMove(page, 'f2', 'f3');
    await movesBecome(page, ['f3']);
    await clickMove(page, 'e7', 'e5');
    await movesBecome(page, ['f3', 'e5']);
    await dragMove(page, 'g2', 'g4');
    await movesBecome(page, ['f3', 'e5', 'g4']);
    await clickMove(page, 'd8', 'h4');
    await movesBecome(page, ['f3', 'e5', 'g4', 'Qh4#']);
    await waitText(page, '#turn', /^Checkmate: Black wins\.$/);
    assert.strictEqual(await barHeight(page), 0);
    assert.strictEqual(await text(page, '#bar-number'), '0-1');
    assert.deepStrictEqual(await lines(page), [], 'no search of a mated position');
    assert.strictEqual(await text(page, '#search-mark'), 'stopped');
    assert.strictEqual(await page.$$eval('square.check', (s) => s.length), 1, 'the king in check is marked');
    assert.strictEqual(await page.$$eval('square.last-move', (s) => s.length), 2, 'the last move is marked');
    // The mated side has no moves on the board.
    await dragMove(page, 'e2', 'e4');
    await movesBecome(page, ['f3', 'e5', 'g4', 'Qh4#'], { unchanged: true });

    await page.click('#takeback');
    assert.deepStrictEqual(await moveList(page), ['f3', 'e5', 'g4']);
    await waitText(page, '#turn', /^Black to move\.$/);
    await waitLines(page, 3, 1);
    assert.strictEqual((await lines(page))[0][2].split(' ').slice(0, 2).join(' '), '2... Qh4#');
    // A click on a line plays its first move; takeback again.
    await page.click('#lines tr');
    await movesBecome(page, ['f3', 'e5', 'g4', 'Qh4#']);
    await page.click('#takeback');
    await movesBecome(page, ['f3', 'e5', 'g4']);

    await page.click('#moves button[data-ply="1"]');
    assert.strictEqual(await text(page, '#fen'), 'rnbqkbnr/pppppppp/8/8/8/5P2/PPPPP1PP/RNBQKBNR b KQkq - 0 1');
    await page.keyboard.press('ArrowRight');
    assert.strictEqual(await page.$eval('#moves .current', (b) => b.textContent), 'e5');
    await page.keyboard.press('ArrowLeft');
    await page.keyboard.press('ArrowLeft');
    assert.strictEqual(await text(page, '#fen'), 'rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1');
    await page.keyboard.press('End');
    assert.strictEqual(await page.$eval('#moves .current', (b) => b.textContent), 'g4');
    // A move from an earlier position starts a new line from there.
    await page.click('#back');
    await clickMove(page, 'd2', 'd4');
    await movesBecome(page, ['f3', 'e5', 'd4']);
  });
});

test('a pawn reaching the last rank becomes the piece chosen', async () => {
  await withPage(true, async ({ open }) => {
    const page = await open();
    await setFen(page, '8/4P1k1/8/8/8/8/8/4K3 w - - 0 1');
    await dragMove(page, 'e7', 'e8');
    await page.waitForSelector('#promotion:not([hidden])');
    await page.click('#promotion button[data-role="n"]');
    await movesBecome(page, ['e8=N+']);
    assert.strictEqual((await text(page, '#fen')).split(' ')[0], '4N3/6k1/8/8/8/8/8/4K3');
  });
});

test('a PGN pasted is walked through and exported again; the FEN is copied; a reload keeps the position', async () => {
  await withPage(true, async ({ open }) => {
    // What the page puts on the clipboard, kept where the test reads it (a headless browser
    // has no clipboard of its own to read back).
    const page = await open('', (p) => p.evaluateOnNewDocument(() => {
      navigator.clipboard.writeText = async (t) => { self.copied = t; };
    }));
    const pgn = '[Event "Casual"]\n[White "A"]\n[Black "B"]\n[Result "*"]\n\n1. e4 e5 2. Nf3 {a comment} Nc6 (2... d6) 3. Bb5 a6 *\n';
    await page.$eval('#pgn', (e, v) => { e.value = v; }, pgn);
    await page.click('#import-pgn');
    assert.deepStrictEqual(await moveList(page), ['e4', 'e5', 'Nf3', 'Nc6', 'Bb5', 'a6']);
    assert.strictEqual(await text(page, '#fen'), 'r1bqkbnr/1ppp1ppp/p1n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R w KQkq - 0 4');
    await page.click('#first');
    const seen = [];
    for (let i = 0; i < 3; ++i) {
      await page.keyboard.press('ArrowRight');
      seen.push(await text(page, '#fen'));
    }
    assert.deepStrictEqual(seen, ['rnbqkbnr/pppppppp/8/8/4P3/8/PPPP1PPP/RNBQKBNR b KQkq - 0 1',
      'rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNBQKBNR w KQkq - 0 2',
      'rnbqkbnr/pppp1ppp/8/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R b KQkq - 1 2']);

    await page.click('#copy-fen');
    await waitText(page, '#message', /^FEN copied\.$/);
    assert.strictEqual(await page.evaluate(() => self.copied), seen[2]);

    await page.click('#export-pgn');
    const exported = await text(page, '#pgn');
    assert.match(exported, /\[Result "\*"\]/);
    assert.match(exported, /1\. e4 e5 2\. Nf3 Nc6 3\. Bb5 a6 \*/);

    await page.reload();
    await page.waitForFunction(() => document.getElementById('engine-name').textContent.includes('Quarvint'), WAIT);
    assert.strictEqual(await text(page, '#fen'), seen[2], 'the position shown survives a reload');
    assert.deepStrictEqual(await moveList(page), ['e4', 'e5', 'Nf3', 'Nc6', 'Bb5', 'a6']);
    // A link to the address opens the same position elsewhere.
    const shared = await open(new URL(page.url()).hash);
    assert.strictEqual(await text(shared, '#fen'), seen[2]);
    await shared.close();
    await page.bringToFront();

    await page.$eval('#pgn', (e) => { e.value = '1. e4 e5 2. Ke3'; });
    await page.click('#import-pgn');
    await waitText(page, '#message', /^illegal move in the PGN: Ke3/);
    assert.strictEqual(await text(page, '#fen'), seen[2], 'a PGN refused changes nothing');
  });
});

test('the page on a phone: the board fills the width', async () => {
  await withPage(true, async ({ open }) => {
    const page = await open();
    const board = await page.$eval('cg-board', (b) => b.getBoundingClientRect().width);
    assert.ok(board >= 300, 'board width ' + board + ' of 375');
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 375), 'nothing wider than the screen');
    await clickMove(page, 'e2', 'e4');
    await waitLines(page, 3, 6);
    await page.screenshot({ path: path.join(ARTEFACTS, 'phone-single.png') });
  }, { viewport: { width: 375, height: 740, isMobile: true, hasTouch: true, deviceScaleFactor: 1 } });
});

test('a mate by the engine ends the game, announced; the mated side\'s bar is empty', async () => {
  await withPage(true, async ({ open }) => {
    const page = await open();
    await setFen(page, BACK_RANK);
    await page.select('#movetime', '300');
    await page.select('#mode', 'black');
    await waitText(page, '#turn', /^Checkmate: White wins\.$/);
    assert.deepStrictEqual(await moveList(page), ['Rd8#']);
    assert.strictEqual(await barHeight(page), 100);
  });
});

// A game against the engine: the user's e4, then `control` touched and both sides' pieces
// tried while the engine thinks; its reply still comes, and only it.
async function replySurvives(page, control) {
  // At full strength the engine searches the whole reply time.
  await page.select('#skill', '0');
  await page.select('#movetime', '3000');
  await page.select('#mode', 'white');
  await clickMove(page, 'e2', 'e4');
  await waitText(page, '#turn', /The engine is thinking/);
  if (control === 'Lines') await page.select('#multipv', '2');
  else if (control === 'Threads') await page.select('#threads', '4');
  else await page.click('#analyse');
  await dragMove(page, 'e7', 'e5');
  await clickMove(page, 'd2', 'd4');
  await movesBecome(page, ['e4'], { unchanged: true });
  await page.waitForFunction(() => /^White to move\. Your move\.$/.test(document.getElementById('turn').textContent),
    { timeout: 15000 });
  const moves = await moveList(page);
  assert.strictEqual(moves.length, 2, moves.join(' '));
  await page.close();
}

test('the engine\'s reply survives Threads touched while it thinks, on threads', async () => {
  await withPage(false, async ({ open }) => replySurvives(await open(), 'Threads'));
});

// Faults found when the page was tried: each case failed before it was mended.
test('faults of the page when tried by a user', async (t) => {
  await withPage(true, async ({ open }) => {
    for (const control of ['Lines', 'Analysis']) {
      await t.test(`the engine's reply survives ${control} touched while it thinks, and its pieces stay its own`,
        async () => replySurvives(await open(), control));
    }

    await t.test('a refused FEN keeps the moves played; Enter sets a FEN; a message goes with the next move', async () => {
      const page = await open();
      await clickMove(page, 'e2', 'e4');
      await movesBecome(page, ['e4']);
      await clickMove(page, 'e7', 'e5');
      await movesBecome(page, ['e4', 'e5']);
      await setFen(page, 'not a fen');
      await waitText(page, '#message', /^invalid FEN: /);
      await movesBecome(page, ['e4', 'e5'], { unchanged: true });
      await clickMove(page, 'g1', 'f3');
      await movesBecome(page, ['e4', 'e5', 'Nf3']);
      assert.strictEqual(await text(page, '#message'), '');
      await setFen(page, BACK_RANK);
      assert.deepStrictEqual(await moveList(page), []);
      assert.strictEqual(await text(page, '#fen'), BACK_RANK);
      await page.close();
    });

    await t.test('Black mated: the bar goes to White, the page says so and searches nothing', async () => {
      const page = await open();
      await setFen(page, BACK_RANK);
      await clickMove(page, 'd1', 'd8');
      await waitText(page, '#turn', /^Checkmate: White wins\.$/);
      assert.strictEqual(await barHeight(page), 100);
      assert.deepStrictEqual(await lines(page), []);
      await page.close();
    });

    await t.test('stalemate and bare kings are announced as draws, the bar in the middle', async (tt) => {
      const cases = [
        { fen: '7k/5Q2/6K1/8/8/8/8/8 b - - 0 1', turn: /^Stalemate: a draw\.$/ },
        { fen: '7k/8/6K1/8/8/8/8/8 w - - 0 1', turn: /^Draw: neither side can mate\.$/ },
      ];
      for (const c of cases) {
        await tt.test(c.fen, async () => {
          const page = await open();
          await setFen(page, c.fen);
          await waitText(page, '#turn', c.turn);
          assert.strictEqual(await barHeight(page), 50);
          await sleep(500);
          assert.deepStrictEqual(await lines(page), []);
          await page.close();
        });
      }
    });

    await t.test('a click is not lost while the analysis redraws the page, nor right after a move', async () => {
      const page = await open();
      // The board learns Black's moves a moment after White's: no wait between the two.
      await dragMove(page, 'e2', 'e4');
      await clickMove(page, 'e7', 'e5');
      await dragMove(page, 'g1', 'f3');
      await movesBecome(page, ['e4', 'e5', 'Nf3']);
      await page.click('#start');
      await waitLines(page, 3, 1);
      for (let i = 0; i < 8; ++i) {
        await clickMove(page, 'g1', 'f3');
        await movesBecome(page, ['Nf3']);
        await waitLines(page, 3, 1);
        await page.click('#takeback');
        await waitLines(page, 3, 1);
      }
      await page.close();
    });

    await t.test('scores and the bar are both White\'s view, and the page says so', async () => {
      const page = await open();
      // Black to move, a queen up.
      await setFen(page, 'rnbqkbnr/pppp1ppp/8/4p3/4P3/8/PPPP1PPP/RNB1KBNR b KQkq - 0 2');
      await waitLines(page, 3, 6);
      for (const [score] of await lines(page)) assert.match(score, /^-\d+\.\d\d$|^#-\d+$/, score);
      assert.ok(await barHeight(page) < 15, 'the bar mostly Black\'s');
      assert.match(await text(page, '.note'), /White's view/);
      await page.close();
    });
  });
});

test('the engine that cannot be loaded is said so on the page', async (t) => {
  await t.test('the page opened from a file', async () => {
    const browser = await launch();
    try {
      const page = await browser.newPage();
      await page.goto('file://' + path.join(SITE, 'index.html'));
      await page.waitForSelector('#load-error:not([hidden])', WAIT);
      assert.match(await text(page, '#load-error'), /opened from a file.*Serve the page/);
    } finally {
      await browser.close();
    }
  });
  await t.test('the .wasm missing', async () => {
    // The site copied without the engine's .wasm files.
    const site = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvint-site-'));
    fs.cpSync(SITE, site, { recursive: true, dereference: true, filter: (f) => !f.endsWith('.wasm') });
    try {
      await withPage(true, async ({ browser, url }) => {
        const page = await browser.newPage();
        await page.goto(url);
        await page.waitForSelector('#load-error:not([hidden])', { timeout: 20000 });
        assert.match(await text(page, '#load-error'), /^The engine cannot start: /);
      }, { site });
    } finally {
      fs.rmSync(site, { recursive: true });
    }
  });
});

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

test('the play mode offers UCI_Elo beside the Skill Level where the engine lists it, and honours the move time', async (t) => {
  await withPage(true, async ({ open }) => {
    const cases = [
      { withElo: true, elo: '99999', play: ['setoption name UCI_LimitStrength value true', 'setoption name UCI_Elo value 2850',
        'setoption name Skill Level value 0', 'setoption name Contempt value 10', 'setoption name MultiPV value 1'],
      analyse: ['setoption name UCI_LimitStrength value false', 'setoption name Skill Level value 0',
        'setoption name Contempt value 0', 'setoption name MultiPV value 3'] },
      { withElo: false, play: ['setoption name Skill Level value 5', 'setoption name Contempt value 10', 'setoption name MultiPV value 1'],
        analyse: ['setoption name Skill Level value 0', 'setoption name Contempt value 0', 'setoption name MultiPV value 3'] },
    ];
    for (const c of cases) {
      await t.test(c.withElo ? 'an engine with UCI_Elo and UCI_LimitStrength' : 'an engine without them', async () => {
        const page = await open('', (p) => p.evaluateOnNewDocument(interceptEngine, c.withElo));
        assert.strictEqual(await page.$eval('#skill-control', (e) => e.hidden), false);
        assert.strictEqual(await page.$eval('#elo-control', (e) => e.hidden), !c.withElo);
        if (c.withElo) {
          assert.deepStrictEqual(await page.$eval('#elo', (e) => [e.min, e.max, e.value]), ['1350', '2850', '1500']);
          await page.click('#limit');
          assert.strictEqual(await page.$eval('#skill', (e) => e.disabled), true);
          // A value outside the option's range is held to it, and shown as sent.
          await page.$eval('#elo', (e) => { e.value = ''; });
          await page.type('#elo', c.elo);
        }
        await page.select('#movetime', '1000');
        const started = Date.now();
        await page.select('#mode', 'black');
        await page.waitForFunction(() => document.querySelectorAll('#moves button').length === 1, WAIT);
        assert.ok(Date.now() - started >= 1000, 'the reply waits out the move time');
        if (c.withElo) {
          assert.strictEqual(await text(page, '#elo'), '2850');
          await page.screenshot({ path: path.join(ARTEFACTS, 'play-elo-single.png') });
        }
        await page.select('#mode', 'analysis');
        await page.click('#analyse');
        const sent = await page.evaluate(() => self.engineSent);
        assert.deepStrictEqual(settingsBefore(sent, 'go movetime 1000'), c.play);
        assert.deepStrictEqual(settingsBefore(sent, 'go infinite'), c.analyse);
        await page.close();
      });
    }
  });
});
