import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { initNative, listen } from '../native';
import { installFakeNative, type FakeNative } from '../testing/fake-native';
import { deferred, settingsWith } from '../testing/settings';
import type { AppSettings, ProgressPayload, SetupProgressListener } from '../types';
import { drag, layOutBars, stubMedia } from '../testing/media';
import InputSection from './InputSection';

const media = stubMedia();
vi.spyOn(console, 'log').mockImplementation(() => {});

let fake: FakeNative;
let existing: Set<string>;

const setupProgressListener: SetupProgressListener = (onProgress) =>
  listen<ProgressPayload>('conversion-progress', (e) => onProgress(e.payload));

// The conversion commands write their output; a path in `failing` rejects.
function converts(format: string, failing: string[] = []) {
  fake.on(`convert_to_${format}`, (a) => {
    if (failing.includes(a.inputPath as string)) return Promise.reject(`Failed to get video metadata: ${a.inputPath}`);
    existing.add(a.outputPath as string);
    return { success: true, message: 'done', output_path: a.outputPath };
  });
}

async function show(settings: AppSettings | null = settingsWith({}), format = 'gif') {
  const view = render(
    <InputSection currentSettings={settings} currentFormat={format} setupProgressListener={setupProgressListener} />,
  );
  await waitFor(() => expect(fake.listeners('vornak://drag-drop')).toBe(1));
  return view;
}

async function drop(paths: string[]) {
  act(() => fake.dropPaths(paths));
  await waitFor(() => expect(fake.listeners('vornak://drag-drop')).toBe(1));
}

const button = () => screen.getByRole('button', { name: /^(Make|Converting)/ });
const idle = () => waitFor(() => expect(button()).toHaveTextContent(/^Make /));
const convertCalls = (format = 'gif') => fake.callsOf(`convert_to_${format}`);
const logged = (level: string) => fake.logs.filter((l) => l.level === level).map((l) => l.message);
const counter = () => screen.getByText(/of \d+ conflicts/).textContent;

beforeEach(async () => {
  existing = new Set();
  fake = installFakeNative({ 'plugin:fs|exists': (a) => existing.has(a.path as string) });
  await initNative();
});

describe('selection', () => {
  it('opens the dialog on the empty zone and takes the accepted paths', async () => {
    fake.on('plugin:dialog|open', () => ['/v/a.MP4', '/v/notes.txt', 'C:\\my.videos\\clip']);
    await show();
    expect(button()).toBeDisabled();
    fireEvent.click(screen.getByText('Choose video file or drag here'));
    await screen.findByText('Selected: a.MP4');
    expect(fake.callsOf('plugin:dialog|open')).toEqual([
      {
        options: {
          multiple: true,
          filters: [{ name: 'Video Files', extensions: ['mp4', 'avi', 'mov', 'mkv', 'webm', 'flv', 'wmv'] }],
        },
      },
    ]);
    expect(logged('warn')).toEqual(['Unsupported file type: txt', 'Unsupported file type: videos\\clip']);
    expect(document.querySelector('source')).toHaveAttribute('src', 'http://127.0.0.1:1/secret/%2Fv%2Fa.MP4');
    expect(button()).toBeEnabled();
  });

  it('logs a failed dialog and keeps the selection', async () => {
    fake.on('plugin:dialog|open', () => Promise.reject('no display'));
    await show();
    fireEvent.click(screen.getByText('Choose video file or drag here'));
    await waitFor(() => expect(logged('error')).toEqual(['File selection failed: no display']));
    expect(screen.getByText('Choose video file or drag here')).toBeInTheDocument();
  });

  it('replaces two selected files by three dropped ones; unsupported drops change nothing', async () => {
    await show();
    await drop(['/v/a.mp4', '/v/b.mov']);
    expect(screen.getByText('Selected 2 files')).toBeInTheDocument();
    await drop(['/w/c.mkv', '/w/d.avi', '/w/e.webm']);
    expect(screen.getByText('Selected 3 files')).toBeInTheDocument();
    expect([...document.querySelectorAll('.video-item-name')].map((e) => e.textContent)).toEqual([
      'c.mkv',
      'd.avi',
      'e.webm',
    ]);
    await drop(['/w/x.txt']);
    expect(screen.getByText('Selected 3 files')).toBeInTheDocument();
  });

  it('highlights the empty zone only while a drag is over the window', async () => {
    await show();
    act(() => fake.emit('vornak://drag-over', { position: { x: 1, y: 1 } }));
    expect(document.querySelector('.drop-zone')).toHaveClass('dragover');
    act(() => fake.emit('vornak://drag-leave', null));
    expect(document.querySelector('.drop-zone')).not.toHaveClass('dragover');
  });

  it('keeps the remaining entry’s range when the list turns into the single view', async () => {
    await show();
    await drop(['/v/a.mp4', '/v/b.mp4']);
    layOutBars();
    document.querySelectorAll('video').forEach((v) => media.load(v, 10));
    // The ranges come with the web view's length (the program's probe fails here, for files that do
    // not exist).
    await waitFor(() => expect(screen.getAllByTestId('start-grabber')).toHaveLength(2));
    const second = document.querySelectorAll('.video-list-item')[1] as HTMLElement;
    drag(within(second).getByTestId('start-grabber'), [200]);
    expect(second).toHaveTextContent('Start: 00:02.00, End: 00:10.00, Length: 00:08.00, 640×360');
    fireEvent.click(
      within(document.querySelectorAll('.video-list-item')[0] as HTMLElement).getByTitle('Remove this video'),
    );
    const header = screen.getByText(/^Selected: b\.mp4/);
    media.load(document.querySelector('video')!, 10);
    await waitFor(() =>
      expect(header).toHaveTextContent(
        'Selected: b.mp4 Start: 00:02.00, End: 00:10.00, Length: 00:08.00, 640×360, 00:10.00',
      ),
    );
    expect(screen.getByTestId('start-grabber').style.left).toBe('calc(20% - 4px)');
    fireEvent.click(screen.getByTitle('Replace video'));
    expect(screen.getByText('Choose video file or drag here')).toBeInTheDocument();
  });
});

describe('video length', () => {
  // The web view sees the first second of a fragmented MP4; the program's probe reads all three.
  const threeSeconds = () =>
    fake.on('get_video_info', (a) =>
      a.inputPath === '/v/frag.mp4' ? { fps: 25.0, width: 640, height: 360, duration: 3.0 } : Promise.reject('no'),
    );

  it('takes the probed length for the range and converts the untrimmed clip whole', async () => {
    threeSeconds();
    converts('gif');
    await show();
    await drop(['/v/frag.mp4']);
    media.load(document.querySelector('video')!, 1);
    const header = screen.getByText(/^Selected: frag\.mp4/);
    await waitFor(() =>
      expect(header).toHaveTextContent('Start: 00:00.00, End: 00:03.00, Length: 00:03.00, 640×360, 00:03.00'),
    );
    expect(fake.callsOf('get_video_info')).toEqual([{ inputPath: '/v/frag.mp4' }]);
    fireEvent.click(button());
    await idle();
    expect(convertCalls()[0].settings).toMatchObject({ start_time: 0, end_time: 3, video_duration: 3 });
  });

  it('shows the web view’s range while the probe runs, converts what it shows, then takes the probe’s length', async () => {
    const probe = deferred<unknown>();
    fake.on('get_video_info', () => probe.promise);
    converts('gif');
    await show();
    await drop(['/v/frag.mp4', '/v/b.mp4']);
    layOutBars();
    document.querySelectorAll('video').forEach((v) => media.load(v, 1));
    expect(screen.getAllByTestId('end-grabber')).toHaveLength(2);
    const item = (i: number) => document.querySelectorAll('.video-list-item')[i] as HTMLElement;
    drag(within(item(0)).getByTestId('end-grabber'), [500]);
    fireEvent.click(button());
    await idle();
    expect(convertCalls().map((c) => c.settings)).toMatchObject([
      { start_time: 0, end_time: 0.5, video_duration: 1 },
      { start_time: 0, end_time: 1, video_duration: 1 },
    ]);

    // The probe reads three seconds: the moved end stays, the other follows to the new end.
    await act(async () => probe.resolve({ fps: 25.0, width: 640, height: 360, duration: 3.0 }));
    await waitFor(() => expect(item(1)).toHaveTextContent('End: 00:03.00'));
    expect(item(0)).toHaveTextContent('Start: 00:00.00, End: 00:00.50, Length: 00:00.50');
    existing.clear();
    fireEvent.click(button());
    await idle();
    expect(
      convertCalls()
        .slice(2)
        .map((c) => c.settings),
    ).toMatchObject([
      { start_time: 0, end_time: 0.5, video_duration: 3 },
      { start_time: 0, end_time: 3, video_duration: 3 },
    ]);

    // The single view made anew for the remaining entry keeps its range and asks no second time.
    fireEvent.click(within(item(1)).getByTitle('Remove this video'));
    media.load(document.querySelector('video')!, 1);
    await waitFor(() =>
      expect(screen.getByText(/^Selected: frag\.mp4/)).toHaveTextContent(
        'Start: 00:00.00, End: 00:00.50, Length: 00:00.50, 640×360, 00:03.00',
      ),
    );
    expect(fake.callsOf('get_video_info')).toHaveLength(2);
  });

  it('runs two probes at once, in the order of the selection', async () => {
    const answers: ((v: unknown) => void)[] = [];
    fake.on('get_video_info', () => new Promise((resolve) => answers.push(resolve)));
    await show();
    await drop(['/v/a.mp4', '/v/b.mp4', '/v/c.mp4']);
    const asked = () => fake.callsOf('get_video_info').map((a) => a.inputPath);
    await waitFor(() => expect(asked()).toEqual(['/v/a.mp4', '/v/b.mp4']));
    await act(async () => answers[1]({ fps: 25.0, width: 640, height: 360, duration: 3.0 }));
    await waitFor(() => expect(asked()).toEqual(['/v/a.mp4', '/v/b.mp4', '/v/c.mp4']));
  });

  it('falls back on the web view’s length when the probe fails', async () => {
    threeSeconds();
    await show();
    await drop(['/v/other.mp4']);
    media.load(document.querySelector('video')!, 1);
    await waitFor(() => expect(screen.getByText(/^Selected: other\.mp4/)).toHaveTextContent('End: 00:01.00'));
  });
});

describe('conversion', () => {
  it('sends every settings key, stored nulls as null and the range when the preview gave one', async () => {
    converts('webp');
    await show(settingsWith({ global: { fps: 12.5 } }), 'webp');
    await drop(['/v/a.mp4', '/v/b.avi']);
    media.load(document.querySelector('video')!, 10);
    fireEvent.click(button());
    await waitFor(() => expect(convertCalls('webp')).toHaveLength(2));
    const [a, b] = convertCalls('webp');
    expect(a).toMatchObject({ inputPath: '/v/a.mp4', outputPath: '/v/a.webp' });
    const sa = a.settings as Record<string, unknown>;
    expect(Object.keys(sa)).toHaveLength(25);
    expect(sa).toMatchObject({
      fps: 12.5,
      width: null,
      format: 'webp',
      start_time: 0,
      end_time: 10,
      video_duration: 10,
      webp_inf_loop: true,
      webp_loop_count: 0,
    });
    expect(Object.keys(b.settings as object)).toHaveLength(22);
    expect(b.settings).not.toHaveProperty('start_time');
    await idle();
    expect(screen.getByText('WEBP batch conversion completed successfully!')).toBeInTheDocument();
  });

  it('asks about each existing output: No then Yes', async () => {
    converts('gif');
    existing = new Set(['/v/a.gif', '/v/b.gif']);
    await show();
    await drop(['/v/a.mp4', '/v/b.mp4']);
    fireEvent.click(button());
    await screen.findByText('File Exists - Batch Conversion');
    expect(counter()).toBe('1 of 2 conflicts');
    expect(screen.getByText('/v/a.gif')).toBeInTheDocument();
    expect(screen.getByText(/already exists/).textContent).toBe('File "a.gif" already exists.');
    expect(button()).toBeDisabled();
    fireEvent.click(screen.getByRole('button', { name: 'No' }));
    expect(counter()).toBe('2 of 2 conflicts');
    fireEvent.click(screen.getByRole('button', { name: 'Yes' }));
    await idle();
    expect(convertCalls().map((c) => c.inputPath)).toEqual(['/v/b.mp4']);
    expect(logged('debug')).toContain('Skipping file: a.gif');
    expect(screen.getByText('GIF batch conversion completed successfully!')).toBeInTheDocument();
    expect(screen.queryByText('File Exists - Batch Conversion')).toBeNull();

    // A second request starts again at the first conflict with no answers.
    fireEvent.click(button());
    await screen.findByText('File Exists - Batch Conversion');
    expect(counter()).toBe('1 of 2 conflicts');
    fireEvent.click(screen.getByRole('button', { name: 'Yes to All' }));
    await idle();
    expect(convertCalls().map((c) => c.inputPath)).toEqual(['/v/b.mp4', '/v/a.mp4', '/v/b.mp4']);
  });

  const oneFolder = settingsWith({ global: { output_location: 'custom', custom_folder_path: '/out' } });
  it.each([
    // Each beside its source: two questions, one per output.
    ['beside their sources', ['No', 'Yes'], settingsWith({}), ['/a/clip.gif', '/b/clip.gif'], ['/b/clip.mp4']],
    ['beside their sources', ['Yes', 'No'], settingsWith({}), ['/a/clip.gif', '/b/clip.gif'], ['/a/clip.mp4']],
    // Into one folder both write one output: one question, whose answer holds for both.
    ['in one folder', ['No'], oneFolder, ['/out', '/out/clip.gif'], []],
  ])('an answer holds for the output it was given for: %s, %j', async (_, answers, settings, exist, converted) => {
    converts('gif');
    existing = new Set(exist);
    const before = new Set(existing);
    await show(settings);
    await drop(['/a/clip.mp4', '/b/clip.mp4']);
    fireEvent.click(button());
    await screen.findByText(`1 of ${answers.length} conflicts`);
    for (const a of answers) fireEvent.click(screen.getByRole('button', { name: a }));
    await idle();
    expect(convertCalls().map((c) => c.inputPath)).toEqual(converted);
    expect(existing).toEqual(before);
  });

  it('Yes to All after a No keeps the No', async () => {
    converts('gif');
    existing = new Set(['/v/a.gif', '/v/b.gif', '/v/c.gif']);
    await show();
    await drop(['/v/a.mp4', '/v/b.mp4', '/v/c.mp4']);
    fireEvent.click(button());
    await screen.findByText('1 of 3 conflicts');
    fireEvent.click(screen.getByRole('button', { name: 'No' }));
    fireEvent.click(screen.getByRole('button', { name: 'Yes to All' }));
    await idle();
    expect(convertCalls().map((c) => c.inputPath)).toEqual(['/v/b.mp4', '/v/c.mp4']);
  });

  it('Cancel converts nothing and logs nothing', async () => {
    converts('gif');
    existing = new Set(['/v/a.gif']);
    await show();
    await drop(['/v/a.mp4']);
    fireEvent.click(button());
    await screen.findByText('1 of 1 conflicts');
    const before = fake.logs.length;
    fireEvent.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(screen.queryByText('File Exists - Batch Conversion')).toBeNull();
    await idle();
    expect(button()).toBeEnabled();
    expect(convertCalls()).toEqual([]);
    expect(fake.logs.length).toBe(before);
    expect(fake.listeners('conversion-progress')).toBe(0);
  });

  it('asks before a later entry writes over an earlier entry’s output', async () => {
    converts('gif');
    await show();
    await drop(['/v/clip.mp4', '/v/clip.mov']);
    fireEvent.click(button());
    await screen.findByText('1 of 1 conflicts');
    expect(screen.getByText('/v/clip.gif')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'No' }));
    await idle();
    expect(convertCalls().map((c) => c.inputPath)).toEqual(['/v/clip.mp4']);
  });

  it.each([
    [
      'all skipped',
      ['/v/a.mp4', '/v/b.mp4'],
      [],
      true,
      'GIF batch conversion completed successfully!',
      'Successfully converted 0 file!',
    ],
    [
      'one of three fails',
      ['/v/a.mp4', '/v/b.mp4', '/v/c.mp4'],
      ['/v/b.mp4'],
      false,
      'MP4 batch conversion completed with 1 errors.',
      'Converted 2/3 files successfully. 1 failed.',
    ],
    [
      'two of three fail',
      ['/v/a.mp4', '/v/b.mp4', '/v/c.mp4'],
      ['/v/a.mp4', '/v/c.mp4'],
      false,
      'MP4 batch conversion completed with 2 errors.',
      'Converted 1/3 files successfully. 2 failed.',
    ],
    [
      'three of three fail',
      ['/v/a.mp4', '/v/b.mp4', '/v/c.mp4'],
      ['/v/a.mp4', '/v/b.mp4', '/v/c.mp4'],
      false,
      null,
      'Failed to convert all 3 files.',
    ],
    ['one file', ['/v/a.mp4'], [], false, 'MP4 conversion completed successfully!', 'Successfully converted 1 file!'],
  ])('summary: %s', async (_, paths, failing, skipAll, notice, status) => {
    const format = skipAll ? 'gif' : 'mp4';
    converts(format, failing);
    if (skipAll) existing = new Set(['/v/a.gif', '/v/b.gif']);
    await show(settingsWith({ gif: { open_gif_folder: false } }), format);
    await drop(paths);
    fireEvent.click(button());
    if (skipAll) {
      await screen.findByText('1 of 2 conflicts');
      fireEvent.click(screen.getByRole('button', { name: 'No' }));
      fireEvent.click(screen.getByRole('button', { name: 'No' }));
    }
    await idle();
    expect(convertCalls(format)).toHaveLength(skipAll ? 0 : paths.length);
    if (notice) expect(screen.getByText(notice)).toBeInTheDocument();
    else expect(document.querySelector('.completion-toast')).toBeNull();
    const line = screen.getByText(status);
    expect(line).toHaveClass('convert-status');
    expect(line.classList.contains('error')).toBe(notice === null);
    for (const p of failing) {
      expect(logged('error')).toContain(`Error processing ${p.slice(3)}: Failed to get video metadata: ${p}`);
    }
    // A change of the selection clears the line.
    await drop(['/v/z.mp4']);
    expect(screen.queryByText(status)).toBeNull();
  });

  it('follows the progress events; a null progress leaves the bar and the percentage', async () => {
    const done = deferred<unknown>();
    fake.on('convert_to_gif', () => done.promise);
    await show();
    await drop(['/v/a.mp4', '/v/b.mp4']);
    fireEvent.click(button());
    await waitFor(() => expect(convertCalls()).toHaveLength(1));
    expect(fake.listeners('conversion-progress')).toBe(1);
    expect(screen.getByText('Processing file 1/2: a.mp4')).toBeInTheDocument();
    act(() => fake.emit('conversion-progress', { step: 'Encoding', frame: 3, fps: null, time: null, progress: 41.5 }));
    expect(button()).toHaveTextContent('Converting... 1/2 (42%)');
    expect(screen.getByRole('progressbar').firstElementChild).toHaveStyle({ width: '41.5%' });
    act(() =>
      fake.emit('conversion-progress', { step: 'Palette', frame: null, fps: null, time: null, progress: null }),
    );
    expect(button()).toHaveTextContent('Converting... 1/2 (42%)');
    expect(screen.getByText('Palette')).toBeInTheDocument();
    expect(screen.getByRole('progressbar').firstElementChild).toHaveStyle({ width: '41.5%' });
    fireEvent.click(button());
    expect(convertCalls()).toHaveLength(1);
    act(() => done.reject('stopped'));
    await idle();
    expect(screen.queryByRole('progressbar')).toBeNull();
    expect(fake.listeners('conversion-progress')).toBe(0);
    expect(convertCalls()).toHaveLength(2);
    expect(logged('debug').slice(-1)[0]).toBe('=== FRONTEND CONVERSION CLEANUP ===');
  });

  it.each([
    ['the last file fails: no open', 'gif', ['/v/b.mp4'], []],
    ['the WebM tab with open_gif_folder: the folder opens', 'webm', [], ['/v/b.webm']],
  ])('auto-open: %s', async (_, format, failing, opened) => {
    converts(format, failing);
    fake.on('open_folder', () => null);
    await show(settingsWith({ gif: { open_gif_folder: true } }), format);
    await drop(['/v/a.mp4', '/v/b.mp4']);
    fireEvent.click(button());
    await idle();
    expect(fake.callsOf('open_folder').map((a) => a.path)).toEqual(opened);
  });

  it('custom folder: missing, absent, and the notice opens the first output folder', async () => {
    converts('gif');
    fake.on('open_folder', () => Promise.reject('no explorer'));
    const folder = settingsWith({
      global: { output_location: 'custom', custom_folder_path: '/out' },
      gif: { open_gif_folder: false },
    });
    const view = await show(folder);
    await drop(['/v/a.mp4']);
    fireEvent.click(button());
    await idle();
    expect(logged('error')).toContain('Error processing a.mp4: Error: Selected custom folder does not exist.');
    expect(screen.getByText('Failed to convert all 1 files.')).toBeInTheDocument();

    existing.add('/out');
    fireEvent.click(button());
    await screen.findByText('GIF conversion completed successfully!');
    expect(convertCalls()[0]).toMatchObject({ outputPath: '/out/a.gif' });
    fireEvent.click(screen.getByRole('button', { name: '📁 Open Folder' }));
    expect(fake.callsOf('open_folder')).toEqual([{ path: '/out' }]);
    await waitFor(() => expect(logged('error')).toContain('Failed to open folder: no explorer'));
    expect(document.querySelector('.completion-toast')).toBeNull();

    view.rerender(
      <InputSection
        currentSettings={settingsWith({ global: { output_location: 'custom', custom_folder_path: '' } })}
        currentFormat="gif"
        setupProgressListener={setupProgressListener}
      />,
    );
    fireEvent.click(button());
    await waitFor(() =>
      expect(logged('error')).toContain('Error processing a.mp4: Error: Please select a custom folder for output.'),
    );
  });

  it.each([
    ['none stored', null],
    ['an empty one', ''],
  ])(
    'custom folder, %s: the files fail with the folder message and nothing is looked up or written',
    async (_, folder) => {
      converts('gif');
      // Like the program's path join: a piece that is no text is refused, an empty one adds nothing.
      fake.on('plugin:path|join', (a) => {
        const parts = a.paths as unknown[];
        if (parts.some((p) => typeof p !== 'string')) {
          return Promise.reject('invalid argument `paths` of path|join: expected a list of strings, found null in it');
        }
        return (parts as string[]).filter((p) => p).join('/');
      });
      // A file of the output's name in the program's working folder.
      existing = new Set(['a.gif']);
      await show(settingsWith({ global: { output_location: 'custom', custom_folder_path: folder } }));
      await drop(['/v/a.mp4', '/v/b.mp4']);
      fireEvent.click(button());
      await idle();
      expect(screen.queryByText('File Exists - Batch Conversion')).toBeNull();
      expect(fake.callsOf('plugin:fs|exists')).toEqual([]);
      expect(convertCalls()).toEqual([]);
      expect(logged('error')).toEqual([
        'Error processing a.mp4: Error: Please select a custom folder for output.',
        'Error processing b.mp4: Error: Please select a custom folder for output.',
      ]);
      const status = screen.getByText('Failed to convert all 2 files.');
      expect(status).toHaveClass('convert-status', 'error');
      expect(screen.getByText('Please select a custom folder for output.')).toHaveClass('convert-status', 'error');
    },
  );

  it('a failed pre-check logs the request error and converts nothing', async () => {
    fake.on('plugin:path|join', () => Promise.reject('path not allowed'));
    await show();
    await drop(['/v/a.mp4']);
    fireEvent.click(button());
    await screen.findByText('Conversion failed: path not allowed');
    expect(logged('error')).toEqual([
      '=== FRONTEND CONVERSION ERROR ===',
      'Conversion error: path not allowed',
      'Error type: string',
      'Error details: path not allowed',
    ]);
    expect(button()).toBeEnabled();
  });

  it('without settings nothing converts', async () => {
    await show(null);
    await drop(['/v/a.mp4']);
    fireEvent.click(button());
    await screen.findByText('Please select files and configure settings.');
    expect(logged('error')).toEqual(['ERROR: Missing files or settings']);
    expect(logged('debug').slice(0, 2)).toEqual(['=== FRONTEND CONVERSION DEBUG START ===', 'handleConvert called']);
  });
});

describe('completion notice', () => {
  it('closes by itself 10 s after it appeared, sliding out for 300 ms', async () => {
    converts('gif');
    await show(settingsWith({ gif: { open_gif_folder: false } }));
    await drop(['/v/a.mp4']);
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      fireEvent.click(button());
      await screen.findByText('GIF conversion completed successfully!');
      await act(async () => vi.advanceTimersByTime(100));
      expect(document.querySelector('.toast-layer')).toHaveClass('show');
      await act(async () => vi.advanceTimersByTime(9900));
      expect(document.querySelector('.toast-layer')).not.toHaveClass('show');
      expect(document.querySelector('.completion-toast')).not.toBeNull();
      await act(async () => vi.advanceTimersByTime(300));
      expect(document.querySelector('.completion-toast')).toBeNull();
    } finally {
      vi.useRealTimers();
    }
  });
});
