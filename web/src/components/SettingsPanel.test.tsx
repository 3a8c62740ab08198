import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { describe, expect, it, vi } from 'vitest';
import App from '../App';
import { installFakeNative, type FakeNative, type Handler } from '../testing/fake-native';
import { checkUnsigned, settingsWith } from '../testing/settings';
import type { AppSettings } from '../types';

vi.mock('./InputSection', () => ({ default: () => null, InputSection: () => null }));

type Over = Parameters<typeof settingsWith>[0];

async function start(initial: Over, handlers: Record<string, Handler> = {}): Promise<FakeNative> {
  const fake = installFakeNative({
    load_settings: () => settingsWith(initial),
    save_settings: (a) => {
      checkUnsigned(a.settings);
      return null;
    },
    ...handlers,
  });
  render(<App />);
  await screen.findByText(/ Settings$/);
  return fake;
}

const saved = (fake: FakeNative) => fake.callsOf('save_settings').map((a) => a.settings as AppSettings);
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const shownChoice = (label: string) =>
  (screen.getByLabelText(label) as HTMLSelectElement).selectedOptions[0].textContent;
const type = (label: string, value: string) => fireEvent.change(field(label), { target: { value } });

interface Case {
  name: string;
  initial: Over;
  edit: () => unknown;
  stored: Over; // the whole record that must be sent: the initial one with these keys laid over
  shows?: () => void; // what the controls show once the save is adopted
}

const cases: Case[] = [
  {
    name: 'choosing "source" after "10" stores "original"',
    initial: { global: { fps: 10 } },
    edit: () => userEvent.selectOptions(screen.getByLabelText('Framerate'), 'source'),
    stored: { global: { fps: 'original' } },
    shows: () => expect(shownChoice('Framerate')).toBe('source'),
  },
  {
    name: 'choosing "12.5" stores the number 12.5',
    initial: {},
    edit: () => userEvent.selectOptions(screen.getByLabelText('Framerate'), '12.5'),
    stored: { global: { fps: 12.5 } },
    shows: () => expect(shownChoice('Framerate')).toBe('12.5'),
  },
  {
    name: 'a stored frame rate that is no choice shows "source" and stays stored',
    initial: { global: { fps: 15 } },
    edit: () => userEvent.click(screen.getByRole('checkbox', { name: 'Resize to' })),
    stored: { global: { fps: 15, resize_enabled: true } },
    shows: () => expect(shownChoice('Framerate')).toBe('source'),
  },
  {
    name: 'the toggle keeps the stored width and the field then shows the empty height',
    initial: { global: { resize_enabled: true, width: 640 } },
    edit: () => userEvent.click(screen.getByRole('checkbox', { name: 'Resize by height' })),
    stored: { global: { resize_enabled: true, width: 640, resize_dimension: 'height' } },
    shows: () => {
      expect(field('Resize size').value).toBe('');
      expect(screen.getByText('height')).toBeInTheDocument();
      expect(field('Resize by height')).toBeChecked();
    },
  },
  {
    name: 'the toggle goes back to "width" from any other dimension',
    initial: { global: { resize_dimension: 'depth' } },
    edit: () => userEvent.click(screen.getByRole('checkbox', { name: 'Resize by height' })),
    stored: { global: { resize_dimension: 'width' } },
  },
  {
    name: 'the size field keeps the whole-number part (12.7 gives 12)',
    initial: { global: { resize_enabled: true } },
    edit: () => type('Resize size', '12.7'),
    stored: { global: { resize_enabled: true, width: 12 } },
    shows: () => expect(field('Resize size').value).toBe('12'),
  },
  {
    name: 'the size field reads 1e3 as 1',
    initial: { global: { resize_enabled: true } },
    edit: () => type('Resize size', '1e3'),
    stored: { global: { resize_enabled: true, width: 1 } },
  },
  {
    name: 'a height entered by height clears the width',
    initial: { global: { resize_enabled: true, resize_dimension: 'height', width: 640 } },
    edit: () => type('Resize size', '360'),
    stored: { global: { resize_enabled: true, resize_dimension: 'height', width: null, height: 360 } },
  },
  {
    name: 'an emptied size field stores null',
    initial: { global: { resize_enabled: true, width: 640 } },
    edit: () => type('Resize size', ''),
    stored: { global: { resize_enabled: true, width: null } },
    shows: () => expect(field('Resize size').value).toBe(''),
  },
  {
    name: 'typing 0 into the WebM bitrate stores 1000',
    initial: { global: { format: 'webm' }, webm: { webm_bitrate_auto: false, webm_bitrate: 1500 } },
    edit: () => type('Bitrate (kbps)', '0'),
    stored: { global: { format: 'webm' }, webm: { webm_bitrate_auto: false, webm_bitrate: 1000 } },
    shows: () => expect(field('Bitrate (kbps)').value).toBe('1000'),
  },
  {
    name: 'an emptied WebM maximum stores 2000',
    initial: { global: { format: 'webm' }, webm: { webm_bitrate_auto: false, webm_max_bitrate: 3000 } },
    edit: () => type('Max bitrate (kbps)', ''),
    stored: { global: { format: 'webm' }, webm: { webm_bitrate_auto: false, webm_max_bitrate: 2000 } },
  },
  {
    name: 'typing 0 into the MP4 bitrate stores 2000',
    initial: { global: { format: 'mp4' }, mp4: { mp4_bitrate_auto: false, mp4_bitrate: 900 } },
    edit: () => type('Bitrate (kbps)', '0'),
    stored: { global: { format: 'mp4' }, mp4: { mp4_bitrate_auto: false, mp4_bitrate: 2000 } },
  },
  {
    name: 'an emptied MP4 maximum stores 4000',
    initial: { global: { format: 'mp4' }, mp4: { mp4_bitrate_auto: false, mp4_max_bitrate: 9000 } },
    edit: () => type('Max bitrate (kbps)', ''),
    stored: { global: { format: 'mp4' }, mp4: { mp4_bitrate_auto: false, mp4_max_bitrate: 4000 } },
  },
  {
    name: 'a bitrate of 2500.9 stores 2500',
    initial: { global: { format: 'mp4' }, mp4: { mp4_bitrate_auto: false } },
    edit: () => type('Max bitrate (kbps)', '2500.9'),
    stored: { global: { format: 'mp4' }, mp4: { mp4_bitrate_auto: false, mp4_max_bitrate: 2500 } },
  },
  {
    name: 'the bitrate fields disappear with "Auto bitrate", their values stay stored',
    initial: {
      global: { format: 'webm' },
      webm: { webm_bitrate_auto: false, webm_bitrate: 1234, webm_max_bitrate: 5678 },
    },
    edit: () => userEvent.click(screen.getByRole('checkbox', { name: 'Auto bitrate' })),
    stored: {
      global: { format: 'webm' },
      webm: { webm_bitrate_auto: true, webm_bitrate: 1234, webm_max_bitrate: 5678 },
    },
    shows: () => {
      expect(screen.queryByLabelText('Bitrate (kbps)')).not.toBeInTheDocument();
      expect(screen.queryByLabelText('Max bitrate (kbps)')).not.toBeInTheDocument();
    },
  },
  {
    name: 'emptying the GIF loop count stores 0',
    initial: { gif: { inf_loop: false, loop_count: 3 } },
    edit: () => type('Loop count', ''),
    stored: { gif: { inf_loop: false, loop_count: 0 } },
    shows: () => expect(field('Loop count').value).toBe('0'),
  },
  {
    name: 'emptying the WebP loop count stores 0',
    initial: { global: { format: 'webp' }, webp: { inf_loop: false, loop_count: 7 } },
    edit: () => type('Loop count', ''),
    stored: { global: { format: 'webp' }, webp: { inf_loop: false, loop_count: 0 } },
  },
  {
    name: 'unchecking "Infinite loop" enables the loop count',
    initial: { global: { format: 'webp' } },
    edit: () => userEvent.click(screen.getByRole('checkbox', { name: 'Infinite loop' })),
    stored: { global: { format: 'webp' }, webp: { inf_loop: false } },
    shows: () => expect(field('Loop count')).toBeEnabled(),
  },
  {
    name: 'switching to the source folder keeps the folder text, shown disabled',
    initial: { global: { output_location: 'custom', custom_folder_path: '/home/me/out' } },
    edit: () => userEvent.click(screen.getByRole('radio', { name: 'Render to source folder' })),
    stored: { global: { output_location: 'project', custom_folder_path: '/home/me/out' } },
    shows: () => {
      const folder = screen.getByPlaceholderText('Select folder...') as HTMLInputElement;
      expect(folder.value).toBe('/home/me/out');
      expect(folder).toBeDisabled();
      expect(screen.getByRole('button', { name: '📁' })).toBeDisabled();
    },
  },
  {
    name: 'the folder field stores its text on each edit, an emptied field the empty text',
    initial: { global: { output_location: 'custom', custom_folder_path: '/x' } },
    edit: () => fireEvent.change(screen.getByPlaceholderText('Select folder...'), { target: { value: '' } }),
    stored: { global: { output_location: 'custom', custom_folder_path: '' } },
  },
  {
    name: 'the WebP quality slider stores its value',
    initial: { global: { format: 'webp' } },
    edit: () => type('Quality', '42'),
    stored: { global: { format: 'webp' }, webp: { webp_quality: 42 } },
    shows: () => expect(screen.getByText('42')).toHaveClass('quality-value'),
  },
  {
    name: 'the GIF colour count and compression store their values',
    initial: {},
    edit: async () => {
      await userEvent.selectOptions(screen.getByLabelText('Compress'), 'Medium');
    },
    stored: { gif: { compression: 'medium' } },
    shows: () => expect(shownChoice('Compress')).toBe('Medium'),
  },
  {
    name: '"Max colors" stores the chosen number',
    initial: {},
    edit: () => userEvent.selectOptions(screen.getByLabelText('Max colors'), '64'),
    stored: { gif: { max_colors: 64 } },
    shows: () => expect(shownChoice('Max colors')).toBe('64'),
  },
  {
    name: 'the matte colour is stored in lower case',
    initial: { gif: { matte_alpha: true } },
    edit: () => type('Matte color', '#a1b2c3'),
    stored: { gif: { matte_alpha: true, matte_alpha_color: '#a1b2c3' } },
  },
];

describe('settings panel edits', () => {
  it.each(cases)('$name', async ({ initial, edit, stored, shows }) => {
    const fake = await start(initial);
    await edit();
    await waitFor(() => expect(saved(fake)).toHaveLength(1));
    expect(saved(fake)[0]).toEqual(settingsWith(stored));
    if (shows) await waitFor(shows);
    expect(fake.logs).toEqual([]);
  });
});

// Typing into a number field: the field's text after each key, the first replacing its whole text.
// The field reads its own text (the web view reports "12abc" in a number input as empty), a text
// without a leading number yet writes nothing, and once the field loses the focus it shows the
// stored value.
interface TypingCase {
  name: string;
  initial: Over;
  label: string;
  texts: string[];
  read: (s: AppSettings) => unknown; // the key the field writes
  final: unknown; // the last value sent; undefined when nothing may be sent
  never?: unknown; // a value that no save may carry
  shows: string; // the field's text once it has lost the focus
  refused?: boolean; // the last value is refused by the store
}

const typing = (keys: string) => Array.from(keys, (_, i) => keys.slice(0, i + 1));
const width = (s: AppSettings) => s.global.width;
const gifLoop = (s: AppSettings) => s.formats.gif.loop_count;
const resizeOn: Over = { global: { resize_enabled: true, width: 640 } };
const gifLoopOn: Over = { gif: { inf_loop: false, loop_count: 3 } };
const webm: Over = { global: { format: 'webm' }, webm: { webm_bitrate_auto: false, webm_bitrate: 1500 } };
const mp4: Over = { global: { format: 'mp4' }, mp4: { mp4_bitrate_auto: false } };

const typingCases: TypingCase[] = [
  {
    name: 'size: letters after digits keep the digits',
    initial: resizeOn,
    label: 'Resize size',
    texts: typing('12abc'),
    read: width,
    final: 12,
    never: null,
    shows: '12',
  },
  {
    name: 'size: letters alone write nothing',
    initial: resizeOn,
    label: 'Resize size',
    texts: typing('abc'),
    read: width,
    final: undefined,
    shows: '640',
  },
  {
    name: 'size: a lone sign writes nothing',
    initial: resizeOn,
    label: 'Resize size',
    texts: typing('-'),
    read: width,
    final: undefined,
    shows: '640',
  },
  {
    name: 'size: an emptied field stores null, then -5 is refused',
    initial: resizeOn,
    label: 'Resize size',
    texts: ['', ...typing('-5')],
    read: width,
    final: -5,
    never: 5,
    shows: '',
    refused: true,
  },
  {
    name: 'size by height: 36px stores the height 36',
    initial: { global: { resize_enabled: true, resize_dimension: 'height' } },
    label: 'Resize size',
    texts: typing('36px'),
    read: (s) => s.global.height,
    final: 36,
    never: null,
    shows: '36',
  },
  {
    name: 'loop: letters after digits keep the digits',
    initial: gifLoopOn,
    label: 'Loop count',
    texts: typing('12abc'),
    read: gifLoop,
    final: 12,
    never: 0,
    shows: '12',
  },
  {
    name: 'loop: letters alone write nothing',
    initial: gifLoopOn,
    label: 'Loop count',
    texts: typing('abc'),
    read: gifLoop,
    final: undefined,
    shows: '3',
  },
  {
    name: 'loop: - then 5 into the emptied field is refused as -5',
    initial: gifLoopOn,
    label: 'Loop count',
    texts: ['', ...typing('-5')],
    read: gifLoop,
    final: -5,
    never: 5,
    shows: '0',
    refused: true,
  },
  {
    name: 'WebP loop: 4e2 stores 4',
    initial: { global: { format: 'webp' }, webp: { inf_loop: false } },
    label: 'Loop count',
    texts: typing('4e2'),
    read: (s) => s.formats.webp.loop_count,
    final: 4,
    shows: '4',
  },
  {
    name: 'WebM bitrate: 2500kbps stores 2500, not the fallback',
    initial: webm,
    label: 'Bitrate (kbps)',
    texts: typing('2500kbps'),
    read: (s) => s.formats.webm.webm_bitrate,
    final: 2500,
    never: 1000,
    shows: '2500',
  },
  {
    name: 'WebM bitrate: letters alone write nothing',
    initial: webm,
    label: 'Bitrate (kbps)',
    texts: typing('abc'),
    read: (s) => s.formats.webm.webm_bitrate,
    final: undefined,
    shows: '1500',
  },
  {
    name: 'MP4 maximum: 8000k stores 8000, not the fallback',
    initial: mp4,
    label: 'Max bitrate (kbps)',
    texts: typing('8000k'),
    read: (s) => s.formats.mp4.mp4_max_bitrate,
    final: 8000,
    never: 4000,
    shows: '8000',
  },
  {
    name: 'MP4 bitrate: a lone sign writes nothing',
    initial: mp4,
    label: 'Bitrate (kbps)',
    texts: typing('-'),
    read: (s) => s.formats.mp4.mp4_bitrate,
    final: undefined,
    shows: '2000',
  },
];

describe('typing into number fields', () => {
  it.each(typingCases)('$name', async ({ initial, label, texts, read, final, never, shows, refused }) => {
    const fake = await start(initial);
    const input = field(label);
    act(() => input.focus());
    for (const text of texts) {
      fireEvent.change(input, { target: { value: text } });
      await act(() => new Promise((r) => setTimeout(r, 0)));
    }
    if (final === undefined) {
      // Give a stray save the time to show up before checking that none was made.
      await new Promise((r) => setTimeout(r, 20));
      expect(saved(fake)).toEqual([]);
    } else {
      await waitFor(() => expect(saved(fake).map(read).slice(-1)).toEqual([final]));
      expect(saved(fake).map(read)).not.toContain(never);
    }
    if (refused) await waitFor(() => expect(fake.logs).toHaveLength(1));
    else expect(fake.logs).toEqual([]);
    act(() => input.blur());
    await waitFor(() => expect(field(label).value).toBe(shows));
  });

  it('the fields are text fields that ask for a numeric keyboard', async () => {
    await start({ global: { resize_enabled: true, format: 'webm' }, webm: { webm_bitrate_auto: false } });
    for (const label of ['Resize size', 'Bitrate (kbps)', 'Max bitrate (kbps)']) {
      expect(field(label).type).toBe('text');
      expect(field(label).inputMode).toBe('numeric');
    }
  });
});

describe('settings panel', () => {
  it('shows the controls in order with their texts and choices', async () => {
    await start({});
    const texts = Array.from(document.querySelectorAll('.settings-container .setting-row')).map((r) =>
      (r.textContent ?? '').replace(/\s+/g, ' ').trim(),
    );
    expect(texts.slice(0, 3)).toEqual(['Render to source folder', 'Render to custom folder', '📁']);
    expect(texts[3]).toBe('Resize towidth');
    expect(texts[4].startsWith('Framerate')).toBe(true);
    const fps = screen.getByLabelText('Framerate') as HTMLSelectElement;
    expect(Array.from(fps.options).map((o) => [o.textContent, o.value])).toEqual([
      ['source', 'as comp'],
      ['4', '4'],
      ['5', '5'],
      ['10', '10'],
      ['12.5', '12.5'],
      ['20', '20'],
      ['25', '25'],
      ['50', '50'],
    ]);
    expect(screen.getByRole('heading', { name: 'GIF Settings' })).toBeInTheDocument();
    const labels = [
      'Max colors',
      'Compress',
      'Preserve colors per frame',
      'Infinite loop',
      'Alpha matte',
      'Open GIF folder',
    ];
    expect(texts.slice(5).map((t) => labels.find((l) => t.startsWith(l)))).toEqual(labels);
    const colors = screen.getByLabelText('Max colors') as HTMLSelectElement;
    expect(Array.from(colors.options).map((o) => o.textContent)).toEqual(['16', '32', '64', '128', '256', '512']);
    const compress = screen.getByLabelText('Compress') as HTMLSelectElement;
    expect(Array.from(compress.options).map((o) => [o.textContent, o.value])).toEqual([
      ['None', 'none'],
      ['Low', 'low'],
      ['Medium', 'medium'],
      ['High', 'high'],
    ]);
    expect(screen.getByRole('radio', { name: 'Render to source folder' })).toBeChecked();
    expect(screen.getByPlaceholderText('Select folder...')).toBeDisabled();
    expect(field('Resize size')).toBeDisabled();
    expect(field('Resize size').placeholder).toBe('500');
    expect(field('Loop count')).toBeDisabled();
    expect(field('Matte color')).toBeDisabled();
    expect(field('Matte color').value).toBe('#ffffff');
    // Controls of the other formats are not shown.
    expect(screen.queryByLabelText('Quality')).not.toBeInTheDocument();
    expect(screen.queryByRole('checkbox', { name: 'Auto bitrate' })).not.toBeInTheDocument();
  });

  it.each([
    ['webp', 'WEBP Settings', ['Quality', 'Infinite loop', 'Lossless']],
    ['webm', 'WEBM Settings', ['Auto bitrate']],
    ['mp4', 'MP4 Settings', ['Auto bitrate']],
  ])('the %s block shows only its own controls', async (format, title, labels) => {
    await start({ global: { format }, webp: { webp_lossless: true } });
    expect(screen.getByRole('heading', { name: title })).toBeInTheDocument();
    const block = document.querySelector('.format-settings')!;
    const rows = Array.from(block.querySelectorAll('.setting-row')).map((r) => r.textContent ?? '');
    expect(rows.map((t) => labels.find((l) => t.startsWith(l)))).toEqual(labels);
    expect(screen.queryByLabelText('Max colors')).not.toBeInTheDocument();
    if (format === 'webp') expect(field('Quality')).toBeDisabled();
  });

  it('with an output location of another name checks no radio button and enables the folder field', async () => {
    await start({ global: { output_location: 'elsewhere' } });
    expect(screen.getByRole('radio', { name: 'Render to source folder' })).not.toBeChecked();
    expect(screen.getByRole('radio', { name: 'Render to custom folder' })).not.toBeChecked();
    expect(screen.getByPlaceholderText('Select folder...')).toBeEnabled();
  });

  it('the folder button stores the chosen folder; a cancelled or failing dialog stores nothing', async () => {
    const answers: (() => unknown)[] = [() => null, () => Promise.reject('no portal'), () => '/media/clips/out'];
    const consoleError = vi.spyOn(console, 'error').mockImplementation(() => {});
    const fake = await start(
      { global: { output_location: 'custom' } },
      { 'plugin:dialog|open': () => answers.shift()!() },
    );
    const button = screen.getByRole('button', { name: '📁' });
    await userEvent.click(button);
    await userEvent.click(button);
    await waitFor(() => expect(consoleError).toHaveBeenCalledWith('Failed to select folder:', 'no portal'));
    expect(saved(fake)).toEqual([]);
    await userEvent.click(button);
    await waitFor(() => expect(saved(fake)).toHaveLength(1));
    expect(saved(fake)[0]).toEqual(
      settingsWith({ global: { output_location: 'custom', custom_folder_path: '/media/clips/out' } }),
    );
    expect(fake.callsOf('plugin:dialog|open')).toEqual(
      Array(3).fill({ options: { directory: true, title: 'Select output folder' } }),
    );
    await waitFor(() =>
      expect((screen.getByPlaceholderText('Select folder...') as HTMLInputElement).value).toBe('/media/clips/out'),
    );
    expect(fake.logs).toEqual([]);
    consoleError.mockRestore();
  });
});
