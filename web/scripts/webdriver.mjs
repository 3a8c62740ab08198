// A small WebDriver client for WebKitWebDriver: starts the driver, opens a session that starts the
// given program, and offers the few commands the page's window checks use.
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';

async function freePort() {
  return new Promise((resolve, reject) => {
    const s = createServer();
    s.on('error', reject);
    s.listen(0, '127.0.0.1', () => {
      const { port } = s.address();
      s.close(() => resolve(port));
    });
  });
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Polls f until it gives a true value; generous by default, for loaded machines.
export async function until(what, f, ms = 60000) {
  const end = Date.now() + ms;
  let last;
  for (;;) {
    try {
      const v = await f();
      if (v) return v;
    } catch (e) {
      last = e;
    }
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}${last ? `: ${last.message ?? last}` : ''}`);
    await sleep(200);
  }
}

export async function startSession({ binary, args = [], onOutput = () => {} }) {
  const port = await freePort();
  const driver = spawn('WebKitWebDriver', [`--port=${port}`], { stdio: ['ignore', 'pipe', 'pipe'] });
  driver.stdout.on('data', (d) => onOutput(d.toString()));
  driver.stderr.on('data', (d) => onOutput(d.toString()));
  const base = `http://127.0.0.1:${port}`;

  async function call(method, path, body) {
    const r = await fetch(base + path, {
      method,
      headers: { 'content-type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const j = await r.json();
    if (!r.ok) throw new Error(`${method} ${path}: ${JSON.stringify(j.value)}`);
    return j.value;
  }

  let id;
  try {
    await until('the driver', () => fetch(base + '/status').then((r) => r.ok), 30000);
    id = (
      await call('POST', '/session', {
        capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } },
      })
    ).sessionId;
  } catch (e) {
    driver.kill();
    throw e;
  }
  const s = `/session/${id}`;
  const ELEMENT = 'element-6066-11e4-a52f-4f2c3df35669';
  const session = {
    id,
    call,
    script: (script, ...a) => call('POST', `${s}/execute/sync`, { script, args: a }),
    asyncScript: (script, ...a) => call('POST', `${s}/execute/async`, { script, args: a }),
    find: async (css) => {
      const found = await call('POST', `${s}/element`, { using: 'css selector', value: css });
      return found[ELEMENT] ?? Object.values(found)[0];
    },
    click: (el) => call('POST', `${s}/element/${el}/click`, {}),
    keys: (el, text) => call('POST', `${s}/element/${el}/value`, { text }),
    setWindow: (width, height) => call('POST', `${s}/window/rect`, { width, height }),
    // Once the page has painted two frames since the call.
    async screenshot() {
      await call('POST', `${s}/execute/async`, {
        script:
          'const done = arguments[arguments.length - 1]; requestAnimationFrame(() => requestAnimationFrame(() => done(true)));',
        args: [],
      });
      return Buffer.from(await call('GET', `${s}/screenshot`), 'base64');
    },
    async close() {
      await call('DELETE', s).catch(() => {});
      const exited = new Promise((r) => driver.once('exit', r));
      driver.kill();
      await Promise.race([exited, sleep(10000)]);
    },
  };
  return session;
}
