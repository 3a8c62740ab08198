import { describe, expect, it } from 'vitest';
import { convertLabel } from './ConvertButton';

describe('convert button text', () => {
  it.each([
    [{ format: 'gif', isConverting: false, progress: 0, currentFile: 0, totalFiles: 0 }, 'Make GIF'],
    [{ format: 'webp', isConverting: false, progress: 50, currentFile: 2, totalFiles: 3 }, 'Make WEBP'],
    [{ format: 'mp4', isConverting: true, progress: 42.4, currentFile: 1, totalFiles: 1 }, 'Converting... 42%'],
    [{ format: 'mp4', isConverting: true, progress: 41.5, currentFile: 0, totalFiles: 3 }, 'Converting... 42%'],
    [{ format: 'webm', isConverting: true, progress: 42.5, currentFile: 2, totalFiles: 3 }, 'Converting... 2/3 (43%)'],
    [{ format: 'gif', isConverting: true, progress: 0.49, currentFile: 1, totalFiles: 2 }, 'Converting... 1/2 (0%)'],
  ])('%j reads "%s"', (props, text) => expect(convertLabel(props)).toBe(text));
});
