import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { StrictMode } from 'react';
import { describe, expect, it, vi } from 'vitest';
import App from './App';
import { installFakeNative, type FakeNative, type Handler } from './testing/fake-native';
import { checkUnsigned, deferred, settingsWith, type Deferred } from './testing/settings';
import type { InputSectionProps as InputSectionCapture } from './components/InputSection';
import type { AppSettings } from './types';

// The input column is tested on its own; here it only hands out what MainScreen gives it.
const captured = vi.hoisted(() => ({ props: null as InputSectionCapture | null }));
vi.mock('./components/InputSection', () => {
  const Stub = (props: InputSectionCapture) => {
    captured.props = props;
    return <div data-testid="input-section" data-format={props.currentFormat} />;
  };
  return { default: Stub, InputSection: Stub };
});

const storingSave: Handler = (a) => {
  checkUnsigned(a.settings);
  return null;
};

function start(load: Handler, save: Handler = storingSave): FakeNative {
  const fake = installFakeNative({ load_settings: load, save_settings: save });
  render(<App />);
  return fake;
}

const savedRecords = (fake: FakeNative) => fake.callsOf('save_settings').map((a) => a.settings as AppSettings);
const activeTab = () => screen.getAllByRole('tab').filter((t) => t.getAttribute('aria-selected') === 'true');

describe('App start-up', () => {
  it('shows the loading screen until the settings arrive, then the main screen with them', async () => {
    const load = deferred<AppSettings>();
    const fake = start(() => load.promise);
    expect(screen.getByText('Loading...')).toBeInTheDocument();
    expect(screen.getByText('Loading Vornak...')).toBeInTheDocument();
    expect(screen.queryByRole('tab')).not.toBeInTheDocument();

    await act(async () => load.resolve(settingsWith({ global: { resize_enabled: true } })));
    expect(await screen.findByRole('checkbox', { name: 'Resize to' })).toBeChecked();
    expect(screen.queryByText('Loading...')).not.toBeInTheDocument();
    expect(screen.getAllByRole('tab').map((t) => t.textContent)).toEqual(['GIF', 'WEBP', 'WEBM', 'MP4']);
    expect(screen.getByText('Input')).toBeInTheDocument();
    expect(screen.getByText('Settings')).toBeInTheDocument();
    expect(fake.callsOf('load_settings')).toEqual([{}]);
    expect(fake.logs).toEqual([]);
  });

  it('warns and shows the main screen without settings controls when loading fails', async () => {
    const fake = start(() => Promise.reject('Failed to read settings file: permission denied'));
    expect(await screen.findByText('Settings')).toBeInTheDocument();
    expect(fake.logs).toEqual([
      {
        level: 'warn',
        message: 'Failed to load settings, using defaults: Failed to read settings file: permission denied',
      },
    ]);
    expect(screen.queryByRole('checkbox')).not.toBeInTheDocument();
    expect(screen.queryByText('Render to source folder')).not.toBeInTheDocument();
    expect(captured.props?.currentSettings).toBeNull();

    // The tabs still switch, without saving.
    await userEvent.click(screen.getByRole('tab', { name: 'MP4' }));
    expect(activeTab().map((t) => t.textContent)).toEqual(['MP4']);
    expect(fake.callsOf('save_settings')).toEqual([]);
  });

  it('loads the settings once, also when effects run twice', async () => {
    const fake = installFakeNative({ load_settings: () => settingsWith({}) });
    render(
      <StrictMode>
        <App />
      </StrictMode>,
    );
    await screen.findByText('GIF Settings');
    expect(fake.callsOf('load_settings')).toHaveLength(1);
  });

  it.each([
    ['gif', 'GIF'],
    ['webp', 'WEBP'],
    ['webm', 'WEBM'],
    ['mp4', 'MP4'],
  ])('opens on the saved tab (%s)', async (format, label) => {
    start(() => settingsWith({ global: { format } }));
    await screen.findByText(`${label} Settings`);
    expect(activeTab().map((t) => t.textContent)).toEqual([label]);
    expect(captured.props?.currentFormat).toBe(format);
  });

  it('keeps a stored format that no tab has: no tab is marked', async () => {
    start(() => settingsWith({ global: { format: 'avif' } }));
    await screen.findByText('AVIF Settings');
    expect(activeTab()).toEqual([]);
    expect(captured.props?.currentFormat).toBe('avif');
  });
});

describe('save and adopt', () => {
  it('sends the whole record for one changed key', async () => {
    const initial = settingsWith({ global: { custom_folder_path: '/tmp/out' }, webp: { webp_quality: 55 } });
    const fake = start(() => initial);
    await userEvent.click(await screen.findByRole('checkbox', { name: 'Preserve colors per frame' }));
    await waitFor(() => expect(savedRecords(fake)).toHaveLength(1));
    const expected = structuredClone(initial);
    expected.formats.gif.use_better_colors = true;
    expect(savedRecords(fake)[0]).toEqual(expected);
    expect(fake.callsOf('save_settings')[0]).toEqual({ settings: expected });
    await waitFor(() => expect(screen.getByRole('checkbox', { name: 'Preserve colors per frame' })).toBeChecked());
  });

  it('switches the tab at once and saves the format', async () => {
    const save = deferred<null>();
    const fake = start(
      () => settingsWith({}),
      () => save.promise,
    );
    await userEvent.click(await screen.findByRole('tab', { name: 'WEBP' }));
    expect(activeTab().map((t) => t.textContent)).toEqual(['WEBP']);
    expect(screen.getByText('WEBP Settings')).toBeInTheDocument();
    expect(savedRecords(fake)).toEqual([settingsWith({ global: { format: 'webp' } })]);
    await act(async () => save.resolve(null));
    expect(activeTab().map((t) => t.textContent)).toEqual(['WEBP']);
  });

  it('keeps the new tab when its save fails, until the next adopted change', async () => {
    let fail = true;
    const fake = start(
      () => settingsWith({}),
      (a) => (fail ? Promise.reject('disk full') : storingSave(a)),
    );
    await userEvent.click(await screen.findByRole('tab', { name: 'MP4' }));
    await waitFor(() => expect(fake.logs).toHaveLength(1));
    expect(activeTab().map((t) => t.textContent)).toEqual(['MP4']);

    fail = false;
    await userEvent.click(screen.getByRole('checkbox', { name: 'Auto bitrate' }));
    await waitFor(() => expect(activeTab().map((t) => t.textContent)).toEqual(['GIF']));
    expect(savedRecords(fake)[1]).toEqual(settingsWith({ mp4: { mp4_bitrate_auto: false } }));
  });

  // Saves that answer when the test says so; the "disk" is the record of the last save answered.
  function slowSaves() {
    const pending: Deferred<null>[] = [];
    const disk: { record: AppSettings | null } = { record: null };
    const save: Handler = (a) => {
      const d = deferred<null>();
      pending.push(d);
      return d.promise.then((v) => {
        checkUnsigned(a.settings);
        disk.record = a.settings as AppSettings;
        return v;
      });
    };
    return { pending, disk, save };
  }

  const shownFps = () => (screen.getByLabelText('Framerate') as HTMLSelectElement).selectedOptions[0].textContent;
  const box = (name: string) => screen.getByRole('checkbox', { name }) as HTMLInputElement;
  const sizeField = () => screen.getByLabelText('Resize size') as HTMLInputElement;

  // Two controls changed before the first change's save has answered: both changes land.
  it.each([
    {
      name: 'the size, then "Preserve colors per frame"',
      first: () => fireEvent.change(sizeField(), { target: { value: '640' } }),
      second: () => userEvent.click(box('Preserve colors per frame')),
      stored: settingsWith({ global: { resize_enabled: true, width: 640 }, gif: { use_better_colors: true } }),
      shows: () => {
        expect(sizeField().value).toBe('640');
        expect(box('Preserve colors per frame')).toBeChecked();
      },
    },
    {
      name: 'the size, then the frame rate (one group)',
      first: () => fireEvent.change(sizeField(), { target: { value: '640' } }),
      second: () => userEvent.selectOptions(screen.getByLabelText('Framerate'), '10'),
      stored: settingsWith({ global: { resize_enabled: true, width: 640, fps: 10 } }),
      shows: () => {
        expect(sizeField().value).toBe('640');
        expect(shownFps()).toBe('10');
      },
    },
    {
      name: '"Max colors", then "Alpha matte" (one format group)',
      first: () => userEvent.selectOptions(screen.getByLabelText('Max colors'), '64'),
      second: () => userEvent.click(box('Alpha matte')),
      stored: settingsWith({ global: { resize_enabled: true }, gif: { max_colors: 64, matte_alpha: true } }),
      shows: () => {
        expect((screen.getByLabelText('Max colors') as HTMLSelectElement).value).toBe('64');
        expect(box('Alpha matte')).toBeChecked();
      },
    },
    {
      name: 'the WEBP tab, then "Lossless"',
      first: () => userEvent.click(screen.getByRole('tab', { name: 'WEBP' })),
      second: () => userEvent.click(box('Lossless')),
      stored: settingsWith({ global: { resize_enabled: true, format: 'webp' }, webp: { webp_lossless: true } }),
      shows: () => {
        expect(activeTab().map((t) => t.textContent)).toEqual(['WEBP']);
        expect(box('Lossless')).toBeChecked();
      },
    },
  ])('two changes before the first save answers both land: $name', async ({ first, second, stored, shows }) => {
    const { pending, disk, save } = slowSaves();
    const fake = start(() => settingsWith({ global: { resize_enabled: true } }), save);
    await screen.findByText('GIF Settings');
    await first();
    await waitFor(() => expect(pending).toHaveLength(1));
    await second();
    await act(async () => pending[0].resolve(null));
    await waitFor(() => expect(pending).toHaveLength(2));
    await act(async () => pending[1].resolve(null));
    expect(disk.record).toEqual(stored);
    expect(savedRecords(fake)).toHaveLength(2);
    shows();
    expect(fake.logs).toEqual([]);
  });

  it.each([
    ['the first save succeeds', true],
    ['the first save is refused', false],
  ])(
    'changes made while a save runs wait for it, built on the newest record; the latest replaces the older waiting one (%s)',
    async (_name, firstOk) => {
      const { pending, disk, save } = slowSaves();
      const fake = start(() => settingsWith({}), save);
      await userEvent.click(await screen.findByRole('checkbox', { name: 'Resize to' }));
      await userEvent.selectOptions(screen.getByLabelText('Framerate'), '10');
      await userEvent.click(box('Preserve colors per frame'));
      await userEvent.selectOptions(screen.getByLabelText('Framerate'), '20');
      await waitFor(() => expect(pending).toHaveLength(1));
      expect(savedRecords(fake)).toEqual([settingsWith({ global: { resize_enabled: true } })]);
      // The screen shows only adopted records.
      expect(box('Resize to').checked).toBe(false);
      expect(box('Preserve colors per frame').checked).toBe(false);

      await act(async () => (firstOk ? pending[0].resolve(null) : pending[0].reject('disk full')));
      await waitFor(() => expect(pending).toHaveLength(2));
      expect(box('Resize to').checked).toBe(firstOk);
      // One waiting save carries every change made meanwhile ("10" was replaced by "20" before it was
      // sent), laid over the record before it: the refused change is left out.
      expect(savedRecords(fake)).toEqual([
        settingsWith({ global: { resize_enabled: true } }),
        settingsWith({ global: { resize_enabled: firstOk, fps: 20 }, gif: { use_better_colors: true } }),
      ]);

      await act(async () => pending[1].resolve(null));
      expect(disk.record).toEqual(
        settingsWith({ global: { resize_enabled: firstOk, fps: 20 }, gif: { use_better_colors: true } }),
      );
      expect(box('Resize to').checked).toBe(firstOk);
      expect(box('Preserve colors per frame').checked).toBe(true);
      expect(shownFps()).toBe('20');
      expect(fake.logs).toEqual(firstOk ? [] : [{ level: 'warn', message: 'Failed to save settings: disk full' }]);
    },
  );

  it('a refused waiting save drops only its own changes', async () => {
    const { pending, disk, save } = slowSaves();
    const fake = start(() => settingsWith({ global: { resize_enabled: true, width: 640 } }), save);
    await userEvent.click(await screen.findByRole('checkbox', { name: 'Preserve colors per frame' }));
    // A size the settings file cannot hold, typed while the first save runs.
    fireEvent.change(sizeField(), { target: { value: '-5' } });
    await waitFor(() => expect(pending).toHaveLength(1));
    await act(async () => pending[0].resolve(null));
    await waitFor(() => expect(pending).toHaveLength(2));
    await act(async () => pending[1].resolve(null));
    await waitFor(() => expect(fake.logs).toHaveLength(1));
    expect(fake.logs[0].message).toMatch(/^Failed to save settings: invalid value: -5/);
    expect(disk.record).toEqual(
      settingsWith({ global: { resize_enabled: true, width: 640 }, gif: { use_better_colors: true } }),
    );
    expect(sizeField().value).toBe('640');
    expect(box('Preserve colors per frame')).toBeChecked();
  });

  it('a burst of changes against saves that settle out of order ends with the last change on disk and shown', async () => {
    // Like the native side, which handles calls concurrently: each save writes the file when it is
    // carried out, after a delay that lets a later call overtake an earlier one.
    let disk: AppSettings | null = null;
    let running = 0;
    let most = 0;
    let n = 0;
    const fake = start(
      () => settingsWith({ global: { format: 'webp' } }),
      async (a) => {
        running++;
        most = Math.max(most, running);
        await new Promise((r) => setTimeout(r, (n++ * 7) % 13));
        disk = a.settings as AppSettings;
        running--;
        return null;
      },
    );
    const slider = await screen.findByLabelText('Quality');
    for (let q = 1; q <= 100; q++) {
      fireEvent.change(slider, { target: { value: String(q) } });
      if (q % 25 === 0) await act(() => new Promise((r) => setTimeout(r, 5)));
    }
    await waitFor(() => expect(running === 0 && disk?.formats.webp.webp_quality).toBe(100), { timeout: 3000 });
    expect(screen.getByText('100')).toHaveClass('quality-value');
    const records = savedRecords(fake);
    expect(records[records.length - 1]).toEqual(
      settingsWith({ global: { format: 'webp' }, webp: { webp_quality: 100 } }),
    );
    expect(most).toBe(1);
  });

  it('springs every control back and writes one warn line when a save fails', async () => {
    const fake = start(() => settingsWith({ global: { resize_enabled: true, width: 640 } }));
    const size = (await screen.findByLabelText('Resize size')) as HTMLInputElement;
    expect(size.value).toBe('640');

    // A negative size cannot be stored: the save is refused.
    fireEvent.change(size, { target: { value: '-5' } });
    await waitFor(() => expect(fake.logs).toHaveLength(1));
    expect(savedRecords(fake).map((s) => s.global.width)).toEqual([-5]);
    expect(fake.logs[0].level).toBe('warn');
    expect(fake.logs[0].message).toMatch(/^Failed to save settings: invalid value: -5/);
    expect(size.value).toBe('640');

    // A refused check box shows its stored state again as well.
    fake.on('save_settings', () => Promise.reject('no space left on device'));
    const box = screen.getByRole('checkbox', { name: 'Preserve colors per frame' });
    await userEvent.click(box);
    await waitFor(() => expect(fake.logs).toHaveLength(2));
    expect(fake.logs[1]).toEqual({ level: 'warn', message: 'Failed to save settings: no space left on device' });
    expect(box).not.toBeChecked();
  });
});

describe('progress subscription', () => {
  it('holds one subscription: a new one drops the old, and dropping twice is harmless', async () => {
    const fake = start(() => settingsWith({}));
    await screen.findByText('GIF Settings');
    const setup = captured.props!.setupProgressListener;
    const first: unknown[] = [];
    const second: unknown[] = [];
    const dropFirst = await setup((p) => first.push(p.progress));
    fake.emit('conversion-progress', { step: 'a', frame: null, fps: null, time: null, progress: 10 });
    const dropSecond = await setup((p) => second.push(p.progress));
    expect(fake.listeners('conversion-progress')).toBe(1);
    fake.emit('conversion-progress', { step: 'b', frame: null, fps: null, time: null, progress: 20 });
    dropFirst();
    dropSecond();
    dropSecond();
    fake.emit('conversion-progress', { step: 'c', frame: null, fps: null, time: null, progress: 30 });
    expect(first).toEqual([10]);
    expect(second).toEqual([20]);
    await waitFor(() => expect(fake.listeners('conversion-progress')).toBe(0));
    expect(fake.callsOf('plugin:event|unlisten')).toHaveLength(2);
    expect(fake.callsOf('plugin:event|listen')[0]).toMatchObject({
      event: 'conversion-progress',
      target: { kind: 'Any' },
    });
  });
});
