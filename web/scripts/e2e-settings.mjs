// The settings page in the real window: drives the automation build of the program through
// WebKitWebDriver and reads the settings file back from disk.
//
//   node scripts/e2e-settings.mjs PROGRAM ARTEFACT_DIR
//
// Run it under Xvfb (xvfb-run -a -s "-screen 0 1400x1000x24"); it points HOME and the XDG folders
// at a temporary folder of its own. Exits non-zero on the first failed check.
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { startSession, until } from './webdriver.mjs';

const [program, artefacts = '.'] = process.argv.slice(2);
if (!program) {
  console.error('usage: node scripts/e2e-settings.mjs PROGRAM ARTEFACT_DIR');
  process.exit(2);
}

const home = mkdtempSync(join(tmpdir(), 'vornak-page-e2e-'));
process.env.HOME = home;
process.env.XDG_CONFIG_HOME = join(home, 'config');
process.env.XDG_DATA_HOME = join(home, 'data');
process.env.XDG_CACHE_HOME = join(home, 'cache');
process.env.GST_REGISTRY = join(home, 'gst-registry.bin');
process.env.WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS = '1';
process.env.NO_AT_BRIDGE = '1';
const settingsDir = join(process.env.XDG_CONFIG_HOME, 'app.vornak');
const settingsFile = join(settingsDir, 'settings.json');
mkdirSync(settingsDir, { recursive: true });

const stored = {
  global: {
    fps: 'original',
    width: null,
    height: null,
    resize_enabled: true,
    resize_dimension: 'width',
    format: 'webm',
    output_location: 'project',
    custom_folder_path: null,
  },
  formats: {
    gif: {
      max_colors: 256,
      use_better_colors: false,
      inf_loop: true,
      loop_count: 0,
      matte_alpha: false,
      matte_alpha_color: '#ffffff',
      compression: 'none',
      open_gif_folder: true,
      target_size_enabled: false,
      target_size_kb: 1000,
    },
    webp: { webp_quality: 80, webp_lossless: false, inf_loop: true, loop_count: 0 },
    webm: { webm_bitrate: 1000, webm_max_bitrate: 2000, webm_bitrate_auto: true },
    mp4: { mp4_bitrate: 2000, mp4_max_bitrate: 4000, mp4_bitrate_auto: true },
  },
};
writeFileSync(settingsFile, JSON.stringify(stored, null, 2));
const onDisk = () => JSON.parse(readFileSync(settingsFile, 'utf8'));

let output = '';
const session = await startSession({ binary: resolve(program), onOutput: (t) => (output += t) });
const checks = [];
async function check(name, f) {
  try {
    await f();
    checks.push(`ok   ${name}`);
  } catch (e) {
    checks.push(`FAIL ${name}`);
    console.log(checks.join('\n'));
    console.error(e);
    console.error('program output:\n' + output);
    await session.close();
    process.exit(1);
  }
}

const activeTabs = () =>
  session.script('return [...document.querySelectorAll(".tab.active")].map((t) => t.textContent)');
const tab = (label) => session.find(`.tab:nth-child(${['GIF', 'WEBP', 'WEBM', 'MP4'].indexOf(label) + 1})`);

try {
  await session.setWindow(1200, 900);
  await until('the main screen', () => session.script('return !!document.querySelector(".settings-container")'));

  await check('the stored format "webm" makes the WEBM tab active', async () => {
    assert.deepEqual(await activeTabs(), ['WEBM']);
    assert.equal(await session.script('return document.querySelector(".format-title").textContent'), 'WEBM Settings');
  });

  await check('a screenshot of the main screen at 1200x900', async () => {
    mkdirSync(artefacts, { recursive: true });
    const file = join(artefacts, 'page-main-1200x900.png');
    writeFileSync(file, await session.screenshot());
    assert.ok(existsSync(file));
  });

  await check('the WebP quality slider writes the settings file', async () => {
    await session.click(await tab('WEBP'));
    await until('the WEBP block', async () => (await activeTabs())[0] === 'WEBP' && onDisk().global.format === 'webp');
    const slider = await session.find('.quality-slider');
    // Each step is saved before the page adopts it, so a step taken before the last one landed would
    // build on the old value: one step at a time.
    for (const q of [79, 78, 77]) {
      await session.keys(slider, '\uE012'); // arrow left
      await until(`quality ${q} on disk`, () => onDisk().formats.webp.webp_quality === q);
      await until(`quality ${q} shown`, async () => (await session.script('return document.querySelector(".quality-value").textContent')) === String(q));
    }
    assert.equal(await session.script('return document.querySelector(".quality-value").textContent'), '77');
    const expected = structuredClone(stored);
    expected.global.format = 'webp';
    expected.formats.webp.webp_quality = 77;
    assert.deepEqual(onDisk(), expected);
  });

  await check('"Max colors" of GIF writes the settings file', async () => {
    await session.click(await tab('GIF'));
    await until('the GIF block', () => onDisk().global.format === 'gif');
    const select = await session.find('.format-settings .setting-select');
    await session.click(await session.find('.format-settings .setting-select option[value="64"]')).catch(async () => {
      await session.keys(select, '6');
    });
    await until('64 colours on disk', () => onDisk().formats.gif.max_colors === 64);
  });

  await check('typing "-5" into the size field leaves the file unchanged and the field on its stored value', async () => {
    const before = readFileSync(settingsFile, 'utf8');
    const size = await session.find('.size-input');
    await session.keys(size, '-5');
    await until('the refused save in the log', () => output.includes('Failed to save settings:'));
    assert.equal(readFileSync(settingsFile, 'utf8'), before);
    assert.equal(await session.script('return document.querySelector(".size-input").value'), '');
    // A change after it still saves, built on the stored record.
    await session.click(await session.find('.format-settings .checkbox-label'));
    await until('the next change on disk', () => onDisk().formats.gif.use_better_colors === true);
    assert.equal(onDisk().global.width, null);
  });

  await check('a window 700 pixels wide stacks the columns, input first', async () => {
    await session.setWindow(700, 900);
    await until('the narrow layout', () => session.script('return innerWidth < 800'));
    const [input, settings] = await session.script(
      'return [".input-section", ".settings-section"].map((s) => document.querySelector(s).getBoundingClientRect().toJSON())',
    );
    assert.ok(settings.top >= input.bottom, `settings at ${settings.top}, input ends at ${input.bottom}`);
    assert.equal(Math.round(settings.left), Math.round(input.left));
    await session.setWindow(1200, 900);
    await until('the wide layout', () => session.script('return innerWidth >= 800'));
    const wide = await session.script(
      'return [".input-section", ".settings-section"].map((s) => document.querySelector(s).getBoundingClientRect().toJSON())',
    );
    assert.equal(Math.round(wide[1].width), 320);
    assert.equal(Math.round(wide[1].top), Math.round(wide[0].top));
  });
} finally {
  await session.close();
  // The program's web processes may still be writing their caches while they end.
  try {
    rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 300 });
  } catch (e) {
    console.error(`could not remove ${home}: ${e.message}`);
  }
}
console.log(checks.join('\n'));
