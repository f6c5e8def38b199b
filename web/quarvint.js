#!/usr/bin/env node
// Quarvint, the UCI chess engine, as WebAssembly. One file serves three ways:
//  - as a Web Worker: new Worker('quarvint.js'); postMessage('uci') sends a command line and
//    every line the engine prints arrives as one message (a string);
//  - in Node as a console engine: node quarvint.js, UCI on standard input and output
//    (node quarvint.js bench runs the benchmark);
//  - in Node as a module: require('quarvint')() gives an engine with postMessage, onmessage
//    and terminate, as the worker has.
// Two flavours of the engine, each with a file of this text that loads it (the build fills
// in which): quarvint.js runs on WebAssembly threads, which a page has only when it is
// cross-origin isolated (the headers that web/serve.py sends); quarvint-single.js searches on
// one thread and runs in any page.
'use strict';

(function () {
  const ENGINE = '@ENGINE_FILE@';
  const THREADED = '@THREADED@' === 'true';
  const inNode = typeof process === 'object' && typeof process.versions === 'object' &&
    typeof process.versions.node === 'string';
  const inWorker = !inNode && typeof importScripts === 'function';

  // Starts the engine. Text sent before the module is ready waits, in order; `onLine`
  // receives each line the engine prints, and `onExit` its end (after "quit", or the end of
  // input).
  function startEngine(factory, settings, onLine, onExit) {
    let engine = null;
    let ended = false;
    const waiting = [];
    const send = (bytes) => {
      if (ended) return;
      if (engine === null) {
        waiting.push(bytes);
      } else if (bytes === null) {
        engine._quarvint_input_end();
      } else {
        const at = engine._malloc(bytes.length + 1);
        engine.writeArrayToMemory(bytes, at);
        engine._quarvint_input(at, bytes.length);
        engine._free(at);
      }
    };
    factory(Object.assign({
      print: onLine,
      printErr: onLine,
      // onExit comes only when the program ends; quit also when main hands control back
      // to the host to wait (without threads). The loader expects quit to throw.
      onExit: () => {
        ended = true;
      },
      quit: (status, toThrow) => {
        if (ended) onExit(status);
        throw toThrow;
      },
      // A missing or unreadable .wasm: one line that says so, where the host reads lines.
      onAbort: (what) => onLine('info string the engine cannot start: ' + what),
    }, settings)).then((module) => {
      engine = module;
      waiting.splice(0).forEach(send);
    }, () => {
      ended = true;
    });
    const encoder = new TextEncoder();
    return {
      line: (text) => send(encoder.encode(String(text) + '\n')),
      bytes: send,
      end: () => send(null),
    };
  }

  function nodeFactory() {
    const file = require('path').join(__dirname, ENGINE);
    // Emscripten's loader would fetch the .wasm as an address once Node has fetch; the bytes
    // are handed to it instead.
    return {
      factory: require(file),
      settings: { wasmBinary: require('fs').readFileSync(file.replace(/\.js$/, '.wasm')) },
    };
  }

  function runConsole() {
    const { factory, settings } = nodeFactory();
    const args = process.argv.slice(2);
    settings.arguments = args;
    const io = startEngine(factory, settings, (text) => {
      try {
        require('fs').writeSync(1, text + '\n');
      } catch (e) {
        // The reader has gone; the engine's own output check ends the search.
      }
    }, (status) => process.exit(status));
    if (args.length > 0) return;
    // Bytes go through as they come, so lines end, split and grow long as on the console.
    process.stdin.on('data', (chunk) => io.bytes(chunk));
    process.stdin.on('end', () => io.end());
  }

  function nodeModule() {
    const { factory, settings } = nodeFactory();
    // The host script's own arguments (a port, a subcommand) are not the engine's: without
    // this the loader hands it process.argv.
    settings.arguments = [];
    const handle = {
      onmessage: null,
      postMessage: (text) => io.line(text),
      terminate: () => io.line('quit'),
    };
    const io = startEngine(factory, settings, (text) => {
      if (typeof handle.onmessage === 'function') handle.onmessage(text);
    }, () => {});
    return handle;
  }

  function runWorker() {
    if (THREADED && !self.crossOriginIsolated) {
      self.postMessage('info string the page is not cross-origin isolated: no WebAssembly threads ' +
        '(quarvint-single.js needs none)');
      return;
    }
    const base = self.location.href.replace(/[?#].*$/, '').replace(/[^/]*$/, '');
    const script = base + ENGINE;
    importScripts(script);
    const io = startEngine(self.QuarvintEngine, {
      locateFile: (name) => base + name,
      mainScriptUrlOrBlob: script,
    }, (text) => self.postMessage(text), () => {});
    self.onmessage = (event) => io.line(event.data);
  }

  if (inNode) {
    if (require.main === module) runConsole();
    else module.exports = nodeModule;
  } else if (inWorker) {
    runWorker();
  }
})();
