// web/serve.py as a user starts it: a port already in use is said in one line.
'use strict';
const test = require('node:test');
const assert = require('node:assert');
const { spawnSync } = require('node:child_process');
const net = require('node:net');
const path = require('node:path');

test('serve.py on a port in use says so in one line, without a traceback', async () => {
  const holder = net.createServer();
  await new Promise((resolve) => holder.listen(0, '127.0.0.1', resolve));
  try {
    const { port } = holder.address();
    const run = spawnSync('python3', [path.join(__dirname, '..', 'serve.py'), '--port', String(port)],
      { encoding: 'utf8', timeout: 20000 });
    assert.strictEqual(run.status, 1);
    assert.strictEqual(run.stdout, '');
    assert.match(run.stderr, new RegExp(`^serve.py: cannot listen on 127.0.0.1:${port}: .+\\n$`));
  } finally {
    holder.close();
  }
});
