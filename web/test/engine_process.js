// The packaged engine as a GUI sees it: `node quarvint.js` on pipes, its output read as lines.
'use strict';
const { spawn } = require('node:child_process');
const path = require('node:path');

const PACKAGE = process.env.QUARVINT_WEB_PACKAGE ||
  path.join(__dirname, '..', '..', 'build-web', 'package');
// The flavours' interfaces: on WebAssembly threads, and on one thread.
const FLAVOURS = ['quarvint.js', 'quarvint-single.js'];
// Long enough for any answer on a loaded machine; reached only when an answer never comes.
const HANG_MS = 60000;

class EngineProcess {
  // `flavour` is one of FLAVOURS, or the path of a script that loads one.
  constructor(args = [], flavour = FLAVOURS[0]) {
    this.lines = [];
    this.waiters = [];
    const script = path.isAbsolute(flavour) ? flavour : path.join(PACKAGE, flavour);
    this.child = spawn(process.execPath, [script, ...args], { stdio: ['pipe', 'pipe', 'inherit'] });
    let partial = '';
    this.child.stdout.setEncoding('utf8');
    this.child.stdout.on('data', (chunk) => {
      const parts = (partial + chunk).split('\n');
      partial = parts.pop();
      this.lines.push(...parts);
      this.check();
    });
    this.exited = new Promise((resolve) => this.child.on('exit', (code) => {
      if (partial) this.lines.push(partial);
      this.check();
      resolve(code);
    }));
  }

  send(...lines) {
    this.child.stdin.write(lines.map((l) => l + '\n').join(''));
  }

  write(bytes) {
    this.child.stdin.write(bytes);
  }

  end() {
    this.child.stdin.end();
  }

  check() {
    this.waiters = this.waiters.filter((w) => {
      const at = this.lines.findIndex(w.test);
      if (at < 0) return true;
      clearTimeout(w.timer);
      w.resolve(at);
      return false;
    });
  }

  // Resolves with the index of the first line that passes `test`.
  waitFor(test) {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error('no such line; got:\n' + this.lines.join('\n'))), HANG_MS);
      this.waiters.push({ test, resolve, timer });
      this.check();
    });
  }

  // The whole output of a session that ends with the end of input.
  async run(...lines) {
    this.send(...lines);
    this.end();
    let timer;
    const hang = new Promise((_, reject) => {
      timer = setTimeout(() => {
        this.child.kill();
        reject(new Error('the engine did not exit; its output:\n' + this.lines.join('\n')));
      }, HANG_MS);
    });
    const code = await Promise.race([this.exited, hang]).finally(() => clearTimeout(timer));
    return { code, lines: this.lines };
  }
}

module.exports = { EngineProcess, FLAVOURS, PACKAGE };
