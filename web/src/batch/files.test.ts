import { describe, expect, it } from 'vitest';
import { acceptPaths, displayName, extensionOf, formatTime, newId } from './files';
import { outputFileName, stripExtension } from './convert';

describe('extension rule', () => {
  it.each([
    ['/v/clip.mp4', 'mp4', true],
    ['C:\\Videos\\CLIP.MP4', 'mp4', true],
    ['/v/a.b.MkV', 'mkv', true],
    ['/v/x.webm', 'webm', true],
    ['/v/notes.txt', 'txt', false],
    ['C:\\my.videos\\clip', 'videos\\clip', false],
    ['/v/clip', '/v/clip', false],
    ['/v/clip.', '', false],
  ])('%s has the extension "%s" (accepted: %s)', (path, ext, ok) => {
    expect(extensionOf(path)).toBe(ext);
    const rejected: string[] = [];
    expect(acceptPaths([path], (e) => rejected.push(e))).toHaveLength(ok ? 1 : 0);
    expect(rejected).toEqual(ok ? [] : [ext]);
  });

  it('makes entries with a fresh v4 id and the display name', () => {
    const [a, b] = acceptPaths(['C:\\Videos\\clip.mp4', '/v/'], () => {});
    expect(a).toMatchObject({ name: 'clip.mp4', path: 'C:\\Videos\\clip.mp4' });
    expect(a.id).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    expect(b).toBeUndefined();
    expect(displayName('/v/')).toBe('Unknown');
    expect(newId()).not.toBe(newId());
  });
});

describe('formatTime', () => {
  it.each([
    [3.456, '00:03.45'],
    [3725.5, '62:05.50'],
    [0, '00:00.00'],
    [0.29, '00:00.29'],
    [59.999, '00:59.99'],
    [NaN, '00:00.00'],
  ])('%s s shows as %s', (t, text) => expect(formatTime(t)).toBe(text));
});

describe('output file name', () => {
  it.each([
    ['clip.mp4', 'clip'],
    ['my.clip.mov', 'my.clip'],
    ['clip', 'clip'],
    ['.mp4', ''],
    ['clip.', 'clip.'],
  ])('%s loses its extension: "%s"', (name, base) => expect(stripExtension(name)).toBe(base));

  it('takes the last segment of either separator and falls back on the name', () => {
    expect(outputFileName({ id: '1', name: 'n.avi', path: 'C:\\a.b\\c.mkv' }, 'webp')).toBe('c.webp');
    expect(outputFileName({ id: '1', name: 'n.avi', path: '/v/' }, 'gif')).toBe('n.gif');
  });
});
