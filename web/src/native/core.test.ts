import { describe, expect, it } from 'vitest';
import { installFakeNative } from '../testing/fake-native';
import { convertFileSrc, initNative, invoke, listen } from './core';

describe('page-side bridge', () => {
  it('resolves with the value and rejects with the plain error text', async () => {
    const fake = installFakeNative({ load_settings: () => ({ global: {} }), broken: () => Promise.reject('boom') });
    await expect(invoke('load_settings')).resolves.toEqual({ global: {} });
    await expect(invoke('broken')).rejects.toBe('boom');
    await expect(invoke('nothing')).rejects.toBe('Command nothing not found');
    expect(fake.calls.map((c) => c.cmd)).toEqual(['load_settings', 'broken', 'nothing']);
  });

  it('delivers events until the subscription is dropped, and dropping twice is harmless', async () => {
    const fake = installFakeNative();
    const seen: unknown[] = [];
    const drop = await listen('conversion-progress', (e) => seen.push(e.payload));
    fake.emit('conversion-progress', { progress: 10 });
    drop();
    drop();
    fake.emit('conversion-progress', { progress: 20 });
    expect(seen).toEqual([{ progress: 10 }]);
    expect(fake.callsOf('plugin:event|unlisten')).toHaveLength(1);
  });

  it('encodes every character of a local path into the file address', async () => {
    installFakeNative();
    await initNative();
    expect(convertFileSrc('/a b/#%?é.mp4')).toBe('http://127.0.0.1:1/secret/%2Fa%20b%2F%23%25%3F%C3%A9.mp4');
  });
});
