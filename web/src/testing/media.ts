// Test helpers: jsdom has no media, so the media element's clock, duration and playing state are
// kept here, and metadata arrives when a test says so.
import { act, fireEvent } from '@testing-library/react';
import { vi } from 'vitest';

interface MediaState {
  duration: number;
  currentTime: number;
  paused: boolean;
}

export function stubMedia() {
  const states = new WeakMap<HTMLMediaElement, MediaState>();
  const of = (el: HTMLMediaElement) => {
    let s = states.get(el);
    if (!s) states.set(el, (s = { duration: NaN, currentTime: 0, paused: true }));
    return s;
  };
  const proto = HTMLMediaElement.prototype;
  Object.defineProperty(proto, 'duration', {
    configurable: true,
    get() {
      return of(this).duration;
    },
  });
  Object.defineProperty(proto, 'paused', {
    configurable: true,
    get() {
      return of(this).paused;
    },
  });
  Object.defineProperty(proto, 'currentTime', {
    configurable: true,
    get() {
      return of(this).currentTime;
    },
    set(t: number) {
      of(this).currentTime = t;
    },
  });
  const play = vi.spyOn(proto, 'play').mockImplementation(function (this: HTMLMediaElement) {
    of(this).paused = false;
    return Promise.resolve();
  });
  const pause = vi.spyOn(proto, 'pause').mockImplementation(function (this: HTMLMediaElement) {
    of(this).paused = true;
  });
  Object.defineProperty(HTMLVideoElement.prototype, 'videoWidth', { configurable: true, get: () => 640 });
  Object.defineProperty(HTMLVideoElement.prototype, 'videoHeight', { configurable: true, get: () => 360 });
  return {
    play,
    pause,
    state: of,
    // Metadata of a video of the given length arrives.
    load(video: HTMLMediaElement, duration: number) {
      of(video).duration = duration;
      act(() => {
        fireEvent(video, new Event('loadedmetadata'));
      });
    },
    // The clock moves while playing.
    tick(video: HTMLMediaElement, t: number) {
      of(video).currentTime = t;
      act(() => {
        fireEvent(video, new Event('timeupdate'));
      });
    },
  };
}

// The seekable bars are laid out 1000 pixels wide from x = 0.
export function layOutBars(root: ParentNode = document) {
  root.querySelectorAll<HTMLElement>('.seekable').forEach((bar) => {
    bar.getBoundingClientRect = () =>
      ({ left: 0, top: 0, width: 1000, height: 18, right: 1000, bottom: 18, x: 0, y: 0, toJSON() {} }) as DOMRect;
  });
}

// Drags a grabber to each of the given x places in turn, then lets go.
export function drag(grabber: Element, xs: number[]) {
  act(() => {
    fireEvent.pointerDown(grabber, { pointerId: 1, clientX: 0 });
  });
  for (const x of xs) {
    act(() => {
      fireEvent.pointerMove(window, { pointerId: 1, clientX: x });
    });
  }
  act(() => {
    fireEvent.pointerUp(window, { pointerId: 1 });
  });
}
