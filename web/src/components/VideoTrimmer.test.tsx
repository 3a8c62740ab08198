import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import VideoTrimmer from './VideoTrimmer';
import type { ActiveArea } from '../batch/files';
import { drag, layOutBars, stubMedia } from '../testing/media';
import { deferred } from '../testing/settings';

const media = stubMedia();

function trimmer(duration: number, saved?: ActiveArea) {
  const onTimingChange = vi.fn();
  const onVideoInfoChange = vi.fn();
  const view = render(
    <VideoTrimmer
      videoUrl="http://127.0.0.1:1/s/%2Fv%2Fa.mkv"
      onTimingChange={onTimingChange}
      onVideoInfoChange={onVideoInfoChange}
      className="file-drop-video-editor"
      savedActiveArea={saved}
    />,
  );
  const video = view.container.querySelector('video')!;
  layOutBars(view.container);
  media.load(video, duration);
  return { ...view, video, onTimingChange, onVideoInfoChange };
}

// A trimmer whose video knows no picture size until `resize(n)` gives it 16n × 9n; its metadata (4 s)
// has arrived.
function sizeLater() {
  const onVideoInfoChange = vi.fn();
  const { container } = render(
    <VideoTrimmer videoUrl="x" onTimingChange={() => {}} onVideoInfoChange={onVideoInfoChange} />,
  );
  const video = container.querySelector('video')!;
  let size = 0;
  Object.defineProperty(video, 'videoWidth', { configurable: true, get: () => size * 16 });
  Object.defineProperty(video, 'videoHeight', { configurable: true, get: () => size * 9 });
  media.load(video, 4);
  return { video, onVideoInfoChange, resize: (n: number) => (size = n) };
}

// A trimmer whose length comes from the program's probe; the probe answers when the test says so.
function probed(saved?: ActiveArea) {
  const onTimingChange = vi.fn();
  const onVideoInfoChange = vi.fn();
  const probe = deferred<number>();
  const probeDuration = vi.fn(() => probe.promise);
  const view = render(
    <VideoTrimmer
      videoUrl="x"
      onTimingChange={onTimingChange}
      onVideoInfoChange={onVideoInfoChange}
      savedActiveArea={saved}
      probeDuration={probeDuration}
    />,
  );
  const video = view.container.querySelector('video')!;
  layOutBars(view.container);
  return { ...view, video, onTimingChange, onVideoInfoChange, probe, probeDuration };
}

let log: { mock: { calls: unknown[][] }; mockRestore(): void };
beforeEach(() => {
  log = vi.spyOn(console, 'log').mockImplementation(() => {});
});
afterEach(() => log.mockRestore());

describe('VideoTrimmer', () => {
  it('loads a muted inline preview announced as mp4, shows 0.1 s and reports once', () => {
    const { video, onTimingChange, onVideoInfoChange, container } = trimmer(10);
    expect(video.muted).toBe(true);
    expect(video.hasAttribute('playsinline')).toBe(true);
    expect(video.loop).toBe(false);
    expect(container.querySelector('source')).toHaveAttribute('type', 'video/mp4');
    expect(container.firstElementChild).toHaveClass('video-trimmer', 'file-drop-video-editor');
    expect(video.currentTime).toBe(0.1);
    expect(onVideoInfoChange.mock.calls).toEqual([[{ width: 640, height: 360, duration: 10 }]]);
    expect(JSON.stringify(onVideoInfoChange.mock.calls[0][0])).toBe('{"width":640,"height":360,"duration":10}');
    expect(onTimingChange.mock.calls).toEqual([[{ start: 0, end: 10 }]]);
    const bar = screen.getByTestId('seekable');
    expect(bar.style.clipPath).toBe('polygon(0% 0%, 100% 0%, 100% 100%, 0% 100%)');
    expect(console.log).toHaveBeenCalledWith('Setting clipPath to:', bar.style.clipPath);
  });

  it('reports the size once it is known when the metadata came without it', () => {
    const { video, onVideoInfoChange, resize } = sizeLater();
    expect(onVideoInfoChange).not.toHaveBeenCalled();
    resize(40);
    act(() => {
      fireEvent(video, new Event('resize'));
      fireEvent(video, new Event('loadeddata'));
      fireEvent(video, new Event('resize'));
    });
    expect(onVideoInfoChange.mock.calls).toEqual([[{ width: 640, height: 360, duration: 4 }]]);
  });

  it('reports a file without a picture size by its first data, and corrects it when a size comes', () => {
    const { video, onVideoInfoChange, resize } = sizeLater();
    act(() => {
      fireEvent(video, new Event('loadeddata'));
      fireEvent(video, new Event('loadeddata'));
      fireEvent(video, new Event('resize'));
    });
    expect(onVideoInfoChange.mock.calls).toEqual([[{ width: 0, height: 0, duration: 4 }]]);
    // A size that still comes corrects the report, once.
    resize(20);
    act(() => {
      fireEvent(video, new Event('resize'));
      fireEvent(video, new Event('resize'));
    });
    expect(onVideoInfoChange.mock.calls).toEqual([
      [{ width: 0, height: 0, duration: 4 }],
      [{ width: 320, height: 180, duration: 4 }],
    ]);
  });

  it('shows no grabbers and an uncut bar before the metadata', () => {
    render(<VideoTrimmer videoUrl="x" onTimingChange={() => {}} onVideoInfoChange={() => {}} />);
    expect(screen.queryByTestId('start-grabber')).toBeNull();
    expect(screen.getByTestId('seekable').style.clipPath).toBe('');
  });

  it.each([
    // With the end at 10 the start is taken only strictly between 0 and 9.8.
    ['start', [979], { start: 9.79, end: 10 }],
    ['start', [980], null],
    ['start', [990], null],
    ['start', [0], null],
    // The end only strictly between start + 0.2 and the duration.
    ['end', [21], { start: 0, end: 0.21 }],
    ['end', [20], null],
    ['end', [1000], null],
    ['end', [1200], null],
  ] as const)('a %s grabber dragged to %j gives %j', (which, xs, area) => {
    const { onTimingChange } = trimmer(10);
    onTimingChange.mockClear();
    drag(screen.getByTestId(`${which}-grabber`), [...xs]);
    if (area === null) expect(onTimingChange).not.toHaveBeenCalled();
    else
      expect(onTimingChange.mock.calls.map(([a]) => [+a.start.toFixed(6), +a.end.toFixed(6)])).toEqual([
        [area.start, area.end],
      ]);
  });

  it('with the start at 2 takes the end only above 2.2, and a rejected move leaves the last accepted place', () => {
    const { onTimingChange } = trimmer(10);
    drag(screen.getByTestId('start-grabber'), [200]);
    onTimingChange.mockClear();
    drag(screen.getByTestId('end-grabber'), [219, 220, 221, 150]);
    expect(onTimingChange.mock.calls.map(([a]) => [a.start, +a.end.toFixed(6)])).toEqual([[2, 2.21]]);
    expect(screen.getByTestId('end-grabber').style.left).toBe('calc(22.1% - 8px)');
    expect(screen.getByTestId('start-grabber').style.left).toBe('calc(20% - 4px)');
  });

  it('moves nothing in a video shorter than the minimum length', () => {
    const { onTimingChange } = trimmer(0.15);
    onTimingChange.mockClear();
    drag(screen.getByTestId('start-grabber'), [1, 100, 500, 999]);
    drag(screen.getByTestId('end-grabber'), [999, 500, 100, 1]);
    expect(onTimingChange).not.toHaveBeenCalled();
  });

  it('stops at the end of the area and goes back to its start, never looping', () => {
    const { video } = trimmer(10);
    drag(screen.getByTestId('start-grabber'), [200]);
    drag(screen.getByTestId('end-grabber'), [500]);
    fireEvent.click(video);
    expect(media.state(video).paused).toBe(false);
    media.tick(video, 3);
    expect(media.state(video).paused).toBe(false);
    media.tick(video, 5);
    expect(media.state(video).paused).toBe(true);
    expect(video.currentTime).toBe(2);
    // Paused at the end: a play starts again from the area's start.
    video.currentTime = 5;
    fireEvent.click(video);
    expect(video.currentTime).toBe(2);
    expect(media.state(video).paused).toBe(false);
  });

  // The ways the web view shows the end of a clip: an "ended" with no time update at the end (the
  // last position it gives can lie short of the duration it announced), or a last time update a
  // hair short of the end and no "ended" at all, the video standing there unpaused.
  const endings = {
    'ended without a time update at the end': (video: HTMLVideoElement) => {
      media.state(video).currentTime = 9.983;
      act(() => {
        fireEvent(video, new Event('ended'));
      });
    },
    'a last time update a hair short of the end, and no ended': (video: HTMLVideoElement) =>
      media.tick(video, 9.999999999),
    'a pause of its own at the last picture, and no ended': (video: HTMLVideoElement) => {
      Object.assign(media.state(video), { currentTime: 9.983, paused: true });
      act(() => {
        fireEvent(video, new Event('pause'));
      });
    },
  };
  it.each(
    Object.keys(endings).flatMap((how) => [
      [how, 'the whole video', [], 0],
      [how, 'a range from 2 s', [200], 2],
    ]) as [keyof typeof endings, string, number[], number][],
  )('%s: goes back to the start of %s', (how, _, xs, start) => {
    const { video } = trimmer(10);
    if (xs.length > 0) drag(screen.getByTestId('start-grabber'), [...xs]);
    fireEvent.click(video);
    media.tick(video, 9.5);
    endings[how](video);
    expect(media.state(video).paused).toBe(true);
    expect(video.currentTime).toBe(start);
    // The next click plays again from there.
    fireEvent.click(video);
    expect(media.state(video).paused).toBe(false);
    expect(video.currentTime).toBe(start);
  });

  it('takes the pauses it asked for as its own, and plays on the next click', () => {
    const { video } = trimmer(10);
    drag(screen.getByTestId('end-grabber'), [500]);
    // Paused by a click: its event arrives after the click.
    fireEvent.click(video);
    media.tick(video, 3);
    fireEvent.click(video);
    fireEvent(video, new Event('pause'));
    expect(video.currentTime).toBe(3);
    // Paused by a grab whose move is refused (past the area's end): the next click plays.
    fireEvent.click(video);
    expect(media.state(video).paused).toBe(false);
    drag(screen.getByTestId('start-grabber'), [800]);
    fireEvent(video, new Event('pause'));
    expect(media.state(video).paused).toBe(true);
    expect(video.currentTime).toBe(3);
    fireEvent.click(video);
    expect(media.state(video).paused).toBe(false);
    // A stale pause event that finds the video playing again changes nothing.
    fireEvent(video, new Event('pause'));
    expect(media.state(video).paused).toBe(false);
    expect(video.currentTime).toBe(3);
  });

  const rounded = (calls: unknown[][]) =>
    calls.map(([a]) => {
      const { start, end } = a as ActiveArea;
      return { start: +start.toFixed(6), end: +end.toFixed(6) };
    });

  it('shows the web view’s range at once, then takes the probe’s length when it answers', async () => {
    const { video, onTimingChange, onVideoInfoChange, probe, probeDuration } = probed();
    expect(probeDuration).toHaveBeenCalledTimes(1);
    // The web view sees only the first second of the file: the range shows before the probe answers.
    media.load(video, 1);
    expect(screen.getByTestId('end-grabber')).toBeInTheDocument();
    expect(onTimingChange.mock.calls).toEqual([[{ start: 0, end: 1 }]]);
    expect(onVideoInfoChange.mock.calls).toEqual([[{ width: 640, height: 360, duration: 1 }]]);
    await act(async () => probe.resolve(3));
    expect(onTimingChange.mock.calls).toEqual([[{ start: 0, end: 1 }], [{ start: 0, end: 3 }]]);
    expect(onVideoInfoChange.mock.calls).toEqual([
      [{ width: 640, height: 360, duration: 1 }],
      [{ width: 640, height: 360, duration: 3 }],
    ]);
    expect(screen.getByTestId('seekable').style.clipPath).toBe('polygon(0% 0%, 100% 0%, 100% 100%, 0% 100%)');
    // The bar spans the probed length: its middle is 1.5 s.
    onTimingChange.mockClear();
    drag(screen.getByTestId('end-grabber'), [500]);
    expect(onTimingChange.mock.calls).toEqual([[{ start: 0, end: 1.5 }]]);
    expect(screen.getByTestId('end-grabber').style.left).toBe('calc(50% - 8px)');
  });

  it('takes the probe’s length at once when it answers before the metadata', async () => {
    const { video, onTimingChange, onVideoInfoChange, probe } = probed();
    await act(async () => probe.resolve(3));
    media.load(video, 1);
    expect(onTimingChange.mock.calls).toEqual([[{ start: 0, end: 3 }]]);
    expect(onVideoInfoChange.mock.calls).toEqual([[{ width: 640, height: 360, duration: 3 }]]);
    expect(screen.getByTestId('end-grabber').style.left).toBe('calc(100% - 8px)');
  });

  // Grabbers moved (x on the 1000-pixel bar) before the probe answers with another length: one the
  // user has not moved follows to the new end, one the user moved stays, within the new length.
  it.each([
    { web: 1, moves: {}, probe: 3, area: { start: 0, end: 3 } },
    { web: 1, moves: { start: [200] }, probe: 3, area: { start: 0.2, end: 3 } },
    { web: 1, moves: { end: [500] }, probe: 3, area: { start: 0, end: 0.5 } },
    { web: 1, moves: { start: [200], end: [500] }, probe: 3, area: { start: 0.2, end: 0.5 } },
    { web: 4, moves: { end: [875] }, probe: 2, area: { start: 0, end: 2 } },
    { web: 4, moves: { start: [750] }, probe: 2, area: { start: 1.8, end: 2 } },
  ])('web view $web s, moved $moves, probe $probe s: $area', async ({ web, moves, probe: length, area }) => {
    const { video, onTimingChange, probe } = probed();
    media.load(video, web);
    const m = moves as { start?: number[]; end?: number[] };
    if (m.start) drag(screen.getByTestId('start-grabber'), m.start);
    if (m.end) drag(screen.getByTestId('end-grabber'), m.end);
    await act(async () => probe.resolve(length));
    // The last range reported (a range that stays as it was is not reported again).
    expect(rounded(onTimingChange.mock.calls).pop()).toEqual(area);
    // The grabbers stand there on the bar of the new length.
    const at = (id: string) => +/calc\(([\d.e-]+)% - \d+px\)/.exec(screen.getByTestId(id).style.left)![1];
    expect(at('start-grabber')).toBeCloseTo((area.start / length) * 100, 3);
    expect(at('end-grabber')).toBeCloseTo((area.end / length) * 100, 3);
  });

  it('reports nothing new when the probe answers with the web view’s length', async () => {
    const { video, onTimingChange, onVideoInfoChange, probe } = probed();
    media.load(video, 4);
    await act(async () => probe.resolve(4));
    expect(onTimingChange.mock.calls).toEqual([[{ start: 0, end: 4 }]]);
    expect(onVideoInfoChange.mock.calls).toEqual([[{ width: 640, height: 360, duration: 4 }]]);
  });

  it.each([
    ['no length', NaN],
    ['an endless length', Infinity],
  ])('waits for the probe when the web view knows %s', async (_, web) => {
    const { video, onTimingChange, onVideoInfoChange, probe } = probed();
    media.load(video, web);
    expect(screen.queryByTestId('end-grabber')).toBeNull();
    expect(onTimingChange).not.toHaveBeenCalled();
    expect(onVideoInfoChange).not.toHaveBeenCalled();
    await act(async () => probe.resolve(3));
    expect(onTimingChange.mock.calls).toEqual([[{ start: 0, end: 3 }]]);
    expect(onVideoInfoChange.mock.calls).toEqual([[{ width: 640, height: 360, duration: 3 }]]);
    expect(screen.getByTestId('end-grabber')).toBeInTheDocument();
  });

  it('a preview made anew with the web view’s range takes the probe’s length once known', async () => {
    // The entry's range came from the web view's one second; the probe has answered meanwhile.
    const { video, onTimingChange, probe } = probed({ start: 0, end: 1 });
    await act(async () => probe.resolve(3));
    media.load(video, 1);
    expect(onTimingChange.mock.calls.pop()).toEqual([{ start: 0, end: 3 }]);
  });

  it('ends playback where the web view’s video ends when the probed length is longer', async () => {
    const { video, probe } = probed();
    media.load(video, 2);
    await act(async () => probe.resolve(3));
    fireEvent.click(video);
    media.tick(video, 1.999999999);
    expect(media.state(video).paused).toBe(true);
    expect(video.currentTime).toBe(0);
  });

  it.each([
    ['a finite length', 4, true],
    ['no length', NaN, false],
  ])('keeps the web view’s length when the probe fails (%s)', async (_, web, shown) => {
    const { video, onTimingChange, onVideoInfoChange, probe } = probed();
    media.load(video, web);
    await act(async () => probe.reject('Failed to extract complete video metadata. Found: fps=None'));
    expect(onTimingChange.mock.calls).toEqual(shown ? [[{ start: 0, end: 4 }]] : []);
    expect(onVideoInfoChange.mock.calls).toEqual(shown ? [[{ width: 640, height: 360, duration: 4 }]] : []);
    expect(screen.queryByTestId('end-grabber') !== null).toBe(shown);
  });

  it('plays and pauses every preview when Space is released anywhere', () => {
    const a = trimmer(10);
    const b = trimmer(8);
    const event = new KeyboardEvent('keyup', { key: ' ', code: 'Space', bubbles: true, cancelable: true });
    act(() => {
      document.body.dispatchEvent(event);
    });
    expect(event.defaultPrevented).toBe(true);
    expect([media.state(a.video).paused, media.state(b.video).paused]).toEqual([false, false]);
    act(() => {
      fireEvent.keyUp(document.body, { key: ' ', code: 'Space' });
    });
    expect([media.state(a.video).paused, media.state(b.video).paused]).toEqual([true, true]);
  });

  it('seeks to the clicked place of the bar', () => {
    const { video } = trimmer(10);
    fireEvent.click(screen.getByTestId('seekable'), { clientX: 250 });
    expect(video.currentTime).toBe(2.5);
    expect(media.state(video).paused).toBe(true);
  });

  it('takes up a saved range and reports it unchanged', () => {
    vi.useFakeTimers();
    try {
      const { onTimingChange } = trimmer(10, { start: 2, end: 6 });
      expect(onTimingChange.mock.calls).toEqual([[{ start: 2, end: 6 }]]);
      act(() => vi.advanceTimersByTime(60));
      expect(screen.getByTestId('seekable').style.clipPath).toBe('polygon(20% 0%, 60% 0%, 60% 100%, 20% 100%)');
      expect(screen.getByTestId('start-grabber').style.left).toBe('calc(20% - 4px)');
    } finally {
      vi.useRealTimers();
    }
  });

  it('does not repaint for changes below a hundredth of a second', () => {
    trimmer(10);
    const paints = () => log.mock.calls.filter(([m]) => m === 'Setting clipPath to:').length;
    drag(screen.getByTestId('end-grabber'), [990]);
    expect(paints()).toBe(2);
    drag(screen.getByTestId('end-grabber'), [989.5]);
    expect(paints()).toBe(2);
    drag(screen.getByTestId('end-grabber'), [985]);
    expect(paints()).toBe(3);
  });
});
