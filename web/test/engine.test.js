// The WebAssembly engine through its Node interface: the benchmark's seals, and the UCI
// loop driven by messages, as the console engine answers on standard input. Both flavours
// (threads, and one thread) run every test.
'use strict';
const { describe, test } = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { EngineProcess, FLAVOURS, PACKAGE } = require('./engine_process.js');

const notInfo = (lines) => lines.filter((l) => !l.startsWith('info depth') && !l.startsWith('info nodes'));
const START_MOVES = new Set(['a2a3', 'a2a4', 'b2b3', 'b2b4', 'c2c3', 'c2c4', 'd2d3', 'd2d4', 'e2e3',
  'e2e4', 'f2f3', 'f2f4', 'g2g3', 'g2g4', 'h2h3', 'h2h4', 'b1a3', 'b1c3', 'g1f3', 'g1h3']);

for (const flavour of FLAVOURS) {
  describe(flavour, () => {
    test('bench prints the console build seals and node count', async (t) => {
      const cases = [
        { args: [], seal: '9e5ccf698327b32c', nodes: '8579488' },
        { args: ['8'], seal: '8c7f309c82c8950b' },
        { args: ['5'], seal: 'ec85db13514d69ab' },
      ];
      for (const c of cases) {
        await t.test('bench ' + c.args.join(' '), async () => {
          const { lines } = await new EngineProcess(['bench', ...c.args], flavour).run();
          assert.ok(lines.includes('seal  : ' + c.seal), lines.slice(-4).join('\n'));
          if (c.nodes) assert.ok(lines.includes('nodes : ' + c.nodes), lines.slice(-4).join('\n'));
        });
      }
    });

    test('uci lists the options and ends with uciok; isready answers readyok', async () => {
      const { code, lines } = await new EngineProcess([], flavour).run('uci', 'isready');
      assert.strictEqual(code, 0);
      assert.strictEqual(lines[0], 'id name Quarvint 2021-09-30');
      assert.ok(lines.includes('option name Threads type spin default 1 min 1 max 256'));
      assert.deepStrictEqual(lines.slice(-2), ['uciok', 'readyok']);
    });

    test('a tablebase path is answered plainly: this build reads no tables', async () => {
      const { lines } = await new EngineProcess([], flavour).run(
        'setoption name SyzygyPath value /tmp', 'position fen 8/8/8/4k3/8/8/3r4/1K3Q2 w - - 0 1', 'd', 'isready');
      assert.ok(lines.includes('info string the WebAssembly build reads no tablebases'), lines.join('\n'));
      assert.ok(!lines.some((l) => l.startsWith('Tablebase:')), lines.join('\n'));
      assert.strictEqual(lines[lines.length - 1], 'readyok');
    });

    test('the largest Hash that uci advertises is allocated, and a larger value is held to it', async (t) => {
      const { lines } = await new EngineProcess([], flavour).run('uci');
      const max = lines.find((l) => l.startsWith('option name Hash ')).match(/ max (\d+)$/)[1];
      for (const value of [max, String(2 * Number(max))]) {
        await t.test('Hash ' + value, async () => {
          const set = await new EngineProcess([], flavour).run(`setoption name Hash value ${value}`, 'isready');
          assert.deepStrictEqual(set.lines, ['readyok']);
        });
      }
    });

    test('go depth searches each depth up to the limit and answers once', async () => {
      const { lines } = await new EngineProcess([], flavour).run('position startpos moves e2e4', 'go depth 7');
      const depths = lines.filter((l) => / pv /.test(l) && !/bound/.test(l)).map((l) => Number(l.split(' ')[2]));
      assert.deepStrictEqual([...new Set(depths)], [1, 2, 3, 4, 5, 6, 7]);
      const answers = lines.filter((l) => l.startsWith('bestmove'));
      assert.strictEqual(answers.length, 1);
      assert.strictEqual(lines[lines.length - 1], answers[0]);
    });

    test('isready during a search is answered at once; stop then ends it with one legal move', async () => {
      const engine = new EngineProcess([], flavour);
      engine.send('go infinite');
      await engine.waitFor((l) => l.startsWith('info depth 5 '));
      engine.send('isready');
      const ready = await engine.waitFor((l) => l === 'readyok');
      assert.ok(!engine.lines.slice(0, ready).some((l) => l.startsWith('bestmove')));
      engine.send('stop');
      const best = await engine.waitFor((l) => l.startsWith('bestmove'));
      assert.ok(START_MOVES.has(engine.lines[best].split(' ')[1]), engine.lines[best]);
      const { lines } = await engine.run('isready');
      assert.strictEqual(lines.filter((l) => l.startsWith('bestmove')).length, 1);
      assert.strictEqual(lines[lines.length - 1], 'readyok');
    });

    test('stop acts while a command waits for a search that has limits of its own', async () => {
      const engine = new EngineProcess([], flavour);
      engine.send('go depth 60');
      await engine.waitFor((l) => l.startsWith('info depth 3 '));
      // "position" waits for the search to end; the "stop" written a while after it must be
      // read meanwhile, or the wait lasts until depth 60.
      engine.send('position startpos moves e2e4');
      await new Promise((resolve) => setTimeout(resolve, 500));
      const { lines } = await engine.run('stop', 'isready');
      assert.deepStrictEqual(notInfo(lines).map((l) => l.split(' ')[0]), ['bestmove', 'readyok']);
    });

    test('quit during a search ends the engine', async () => {
      const engine = new EngineProcess([], flavour);
      engine.send('go infinite');
      await engine.waitFor((l) => l.startsWith('info depth 3 '));
      engine.send('quit');
      assert.strictEqual(await engine.exited, 0);
    });

    test('a position that cannot be used is rejected as in the console build', async (t) => {
      const cases = [
        { line: 'position fen xx',
          reply: 'info string invalid FEN: FEN needs placement, side to move, castling and en-passant fields' },
        { line: 'position startpos moves e2e4 e7e5 e1e3', reply: 'info string illegal move: e1e3' },
      ];
      for (const c of cases) {
        await t.test(c.line, async () => {
          const { lines } = await new EngineProcess([], flavour).run(c.line, 'go depth 3');
          assert.deepStrictEqual(lines, [c.reply, 'info string the last position was rejected', 'bestmove 0000']);
        });
      }
    });

    test('genfens prints the console build\'s positions, before any search and after one', async (t) => {
      const genfens = ['info string genfens r1bqkbnr/pp1pppp1/2n4p/8/2p2P2/P6N/1PPPP1PP/RNBQKB1R b KQkq - 0 5',
        'info string genfens r1bqk1nr/pppp1ppp/n3p3/5P2/Q1P3P1/b7/PP1PP2P/RNB1KBNR b KQkq - 0 5', 'readyok'];
      for (const before of [[], ['go depth 3']]) {
        await t.test(before.join(' ') || 'first', async () => {
          const { lines } = await new EngineProcess([], flavour).run(...before, 'genfens 2 seed 1 book None', 'isready');
          assert.deepStrictEqual(lines.filter((l) => !/^(info depth|bestmove)/.test(l)), genfens);
        });
      }
    });

    test('input is read as the console build reads it: lines split across writes, NUL bytes, CR LF', async () => {
      const engine = new EngineProcess([], flavour);
      engine.write('isr');
      engine.write('eady\r\nposition startpos moves e2');
      engine.write(Buffer.from([0x00]));
      const { lines } = await engine.run('e4', 'isready');
      assert.deepStrictEqual(lines, ['readyok', 'info string illegal move: e2\\0e4', 'readyok']);
    });

    test('the module interface: postMessage in, one line a message out, several lines a message', { timeout: 60000 }, async () => {
      const engine = require(path.join(PACKAGE, flavour))();
      const lines = [];
      let wanted = null;
      const next = (test) => new Promise((resolve) => { wanted = { test, resolve }; });
      engine.onmessage = (line) => {
        lines.push(line);
        if (wanted && wanted.test(line)) wanted.resolve();
      };
      const answered = next((l) => l.startsWith('bestmove'));
      engine.postMessage('position startpos moves e2e4\ngo depth 4');
      await answered;
      const ready = next((l) => l === 'readyok');
      engine.postMessage('isready');
      await ready;
      engine.terminate();
      assert.ok(lines.every((l) => !l.includes('\n')));
      assert.deepStrictEqual(notInfo(lines).map((l) => l.split(' ')[0]), ['bestmove', 'readyok']);
    });

    test('the module ignores the arguments of the script that loads it', async (t) => {
      const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quarvint-host-'));
      const host = path.join(dir, 'app.js');
      fs.writeFileSync(host, `const engine = require(${JSON.stringify(path.join(PACKAGE, flavour))})();
engine.onmessage = (line) => {
  console.log(line);
  if (line === 'readyok') engine.terminate();
};
engine.postMessage('isready');
`);
      for (const args of [['--port', '3000'], ['bench']]) {
        await t.test('node app.js ' + args.join(' '), async () => {
          const { code, lines } = await new EngineProcess(args, host).run();
          assert.deepStrictEqual([code, lines], [0, ['readyok']]);
        });
      }
      fs.rmSync(dir, { recursive: true });
    });

    test('Threads above 1 is taken with threads, and stays 1 with one line of warning without', async () => {
      const threads = (n) => new EngineProcess([], flavour).run(`setoption name Threads value ${n}`, 'go depth 8');
      const nodes = (lines) => lines.filter((l) => / pv /.test(l)).pop().match(/ nodes (\d+)/)[1];
      const one = await threads(1);
      const four = await threads(4);
      const warnings = four.lines.filter((l) => l.startsWith('info string'));
      if (flavour === 'quarvint-single.js') {
        assert.deepStrictEqual(warnings, ['info string this build has no threads: Threads stays 1']);
        assert.strictEqual(nodes(four.lines), nodes(one.lines));
      } else {
        assert.deepStrictEqual(warnings, []);
      }
    });

  });
}
