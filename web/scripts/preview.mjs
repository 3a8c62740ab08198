// Looks at the built page in WebKitGTK without the program: serves dist over loopback HTTP with a
// stand-in for the native bridge (settings from a JSON file, saves kept in memory), opens it in
// MiniBrowser through WebKitWebDriver and saves screenshots at the given window sizes.
//
//   xvfb-run -a -s "-screen 0 1400x1000x24" node scripts/preview.mjs OUT_DIR [settings.json] [WxH ...]
import { existsSync, mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:http';
import { extname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sleep, startSession, until } from './webdriver.mjs';

const dist = fileURLToPath(new URL('../dist', import.meta.url));
const [outDir = '/tmp/vornak-preview', settingsFile, ...sizeArgs] = process.argv.slice(2);
const sizes = (sizeArgs.length ? sizeArgs : ['1200x900']).map((s) => s.split('x').map(Number));
const settings = settingsFile && existsSync(settingsFile) ? readFileSync(settingsFile, 'utf8') : 'null';
mkdirSync(outDir, { recursive: true });

const bridge = `<script>
(function () {
  var settings = ${settings};
  var nextId = 1;
  function answer(msg) {
    switch (msg.cmd) {
      case 'load_settings': return settings ? settings : Promise.reject('no settings');
      case 'save_settings': settings = msg.args.settings; window.__saved = settings; return null;
      case 'plugin:event|listen': return nextId++;
      case 'plugin:asset|base': return location.origin + '/asset/';
      case 'plugin:log|log': console.log('[' + msg.args.level + '] ' + msg.args.message); return null;
      default: return null;
    }
  }
  var vornak = { postMessage: function (text) {
    return Promise.resolve(answer(JSON.parse(text))).then(function (v) { return JSON.stringify(v === undefined ? null : v); });
  } };
  try {
    if (window.webkit && window.webkit.messageHandlers) {
      Object.defineProperty(window.webkit.messageHandlers, 'vornak', { value: vornak });
    } else {
      Object.defineProperty(window, 'webkit', { value: { messageHandlers: { vornak: vornak } }, configurable: true });
    }
  } catch (e) { console.log('bridge stand-in failed: ' + e); }
})();
</script>`;

const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };
const server = createServer((req, res) => {
  const path = decodeURIComponent(new URL(req.url, 'http://x').pathname);
  const file = join(dist, path === '/' ? 'index.html' : path);
  if (!file.startsWith(dist) || !existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  let body = readFileSync(file);
  if (file.endsWith('index.html')) body = body.toString().replace('<head>', '<head>' + bridge);
  res.writeHead(200, { 'content-type': types[extname(file)] ?? 'application/octet-stream' }).end(body);
});
await new Promise((r) => server.listen(0, '127.0.0.1', r));
const pageUrl = `http://127.0.0.1:${server.address().port}/`;

const session = await startSession({
  binary: '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser',
  args: ['--automation'],
});
try {
  await session.call('POST', `/session/${session.id}/url`, { url: pageUrl });
  await until('the main screen', () => session.script('return !!document.querySelector(".container")'));
  for (const [width, height] of sizes) {
    await session.setWindow(width, height);
    await sleep(500);
    const inner = await session.script('return [innerWidth, innerHeight]');
    const name = join(outDir, `main-${width}x${height}.png`);
    writeFileSync(name, await session.screenshot());
    console.log(`${name} (page ${inner[0]}x${inner[1]})`);
  }
} finally {
  await session.close();
  server.close();
}
