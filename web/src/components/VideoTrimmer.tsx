// The preview of one selected video with its trimming bar: the two grabbers set the active area,
// a click on the picture (or Space anywhere) plays and pauses within it.
//
// The web view's idea of a video's length can be short of the file's: for a fragmented MP4 it sees
// only the first fragment, for a WebM written without a duration a fraction of it. When given
// `probeDuration` (the program's own probe of the file, which decodes it whole and can take a while
// for a long one), the trimmer shows its range as soon as the web view knows a finite length, and
// takes the probe's length when it answers with another: an end the user has not moved follows to
// the new end, a grabber the user moved stays where it is, within the new length. Where the web
// view knows no finite length, the range waits for the probe; when the probe fails, the web view's
// length stays.
import {
  useCallback,
  useEffect,
  useRef,
  useState,
  type MouseEvent,
  type PointerEvent as ReactPointerEvent,
} from 'react';
import type { ActiveArea, VideoInfo } from '../batch/files';
import '../styles/input.css';

export interface VideoTrimmerProps {
  videoUrl: string;
  onTimingChange: (area: ActiveArea) => void;
  onVideoInfoChange: (info: VideoInfo) => void;
  className?: string;
  savedActiveArea?: ActiveArea;
  probeDuration?: () => Promise<number>;
}

type Grab = 'none' | 'start' | 'end';

const MIN_LENGTH = 0.2;
const END_TOLERANCE = 0.0001;
const FIRST_PICTURE = 0.1;
const REPAINT_THRESHOLD = 0.01;
const JUMP_THRESHOLD = 1;
const REPAINT_DELAY = 50;
const STRIPES = 'repeating-linear-gradient(-55deg, #4DD9A7 0px, #4DD9A7 10px, #48D4A2 10px, #48D4A2 20px)';

// A range made on a video of length `old`, put on the same video at length `d`. An end at the old end
// is one the user has not moved (a moved end always stands short of the length) and follows to the
// new end; a moved grabber stays where it is, within the new length and keeping the minimum length.
function fit(a: ActiveArea, old: number, d: number): ActiveArea {
  const end = Math.abs(a.end - old) < END_TOLERANCE ? d : Math.min(a.end, d);
  const start = Math.min(a.start, Math.max(0, end - MIN_LENGTH));
  return start === a.start && end === a.end ? a : { start, end };
}

export default function VideoTrimmer({
  videoUrl,
  onTimingChange,
  onVideoInfoChange,
  className,
  savedActiveArea,
  probeDuration,
}: VideoTrimmerProps) {
  const video = useRef<HTMLVideoElement>(null);
  const bar = useRef<HTMLDivElement>(null);
  const progress = useRef<HTMLDivElement>(null);
  const [area, setAreaState] = useState<ActiveArea | null>(null);
  const [duration, setDuration] = useState(0);
  const [barStyle, setBarStyle] = useState<{ background?: string; clipPath?: string }>({});
  const areaRef = useRef<ActiveArea | null>(null);
  const playing = useRef(false);
  const ownChange = useRef(false);
  const grab = useRef<Grab>('none');
  const drawn = useRef({ s: 0, e: 0, d: 0 });
  const report = useRef(onTimingChange);
  report.current = onTimingChange;
  const reportInfo = useRef(onVideoInfoChange);
  reportInfo.current = onVideoInfoChange;
  const stopGrab = useRef<(() => void) | null>(null);
  const saved = useRef(savedActiveArea);
  saved.current = savedActiveArea;
  const probe = useRef(probeDuration);
  probe.current = probeDuration;
  // The probed length: 'pending' while the probe runs, null without one (or when it failed).
  const probed = useRef<number | null | 'pending'>(probeDuration ? 'pending' : null);
  const metadata = useRef(false);
  const dataLoaded = useRef(false);
  // The length of the video on the bar (the probed one once known, else the web view's), 0 while
  // none is known.
  const length = useRef(0);
  const dur = useCallback(() => length.current, []);

  const setArea = (a: ActiveArea, own: boolean) => {
    if (own) ownChange.current = true;
    areaRef.current = a;
    setAreaState(a);
    report.current(a);
  };

  // Playback progress overlay, driven directly like the media element itself. These work on refs
  // only, so they stay the same functions for the trimmer's life.
  const bar$ = useCallback((f: (s: CSSStyleDeclaration) => void) => progress.current && f(progress.current.style), []);
  const width = useCallback((pct: number) => bar$((s) => (s.width = `${pct}%`)), [bar$]);
  const leftAt = useCallback(
    (t: number) => {
      const d = dur();
      bar$((s) => (s.left = `${d > 0 ? (t / d) * 100 : 0}%`));
    },
    [bar$, dur],
  );
  const show = useCallback((on: boolean) => bar$((s) => (s.display = on ? 'block' : 'none')), [bar$]);
  const limitWidth = useCallback(() => {
    const a = areaRef.current;
    const d = dur();
    const w = bar.current?.getBoundingClientRect().width ?? 0;
    if (a && d > 0) bar$((s) => (s.maxWidth = `${Math.floor(((a.end - a.start) / d) * w)}px`));
  }, [bar$, dur]);

  const paint = useCallback((s: number, e: number, d: number) => {
    const last = drawn.current;
    if (!(d > 0)) return;
    if (
      Math.abs(s - last.s) < REPAINT_THRESHOLD &&
      Math.abs(e - last.e) < REPAINT_THRESHOLD &&
      Math.abs(d - last.d) < REPAINT_THRESHOLD
    )
      return;
    drawn.current = { s, e, d };
    console.log('Updating active segments display:', { start: s, end: e, duration: d });
    const a = (s / d) * 100;
    const b = (e / d) * 100;
    const clipPath = `polygon(${a}% 0%, ${b}% 0%, ${b}% 100%, ${a}% 100%)`;
    console.log('Setting background to:', STRIPES);
    console.log('Setting clipPath to:', clipPath);
    setBarStyle({ background: STRIPES, clipPath });
  }, []);

  // Whether playback has reached its end: the area's end, or the end of what the web view plays
  // (short of the probed length for a fragmented MP4), within the end tolerance. The web view's last
  // position can lie a hair short of the duration it announced (999999999 ns of a 1 s clip), and
  // then no "ended" follows: the video stands there unpaused.
  const atEnd = (v: HTMLVideoElement, a: ActiveArea) => {
    const own = v.duration > 0 && Number.isFinite(v.duration) ? v.duration : Infinity;
    return v.currentTime + END_TOLERANCE >= Math.min(a.end, own);
  };

  const toggle = useCallback(() => {
    const v = video.current;
    if (!v) return;
    show(true);
    if (playing.current) v.pause();
    else {
      const a = areaRef.current;
      if (a && atEnd(v, a)) {
        width(0);
        v.pause();
        v.currentTime = a.start;
        leftAt(a.start);
      }
      void Promise.resolve(v.play()).catch(() => {});
    }
    limitWidth();
    playing.current = !playing.current;
  }, [leftAt, limitWidth, show, width]);

  // Space released anywhere plays or pauses every preview.
  useEffect(() => {
    const onKeyUp = (e: KeyboardEvent) => {
      if (e.code !== 'Space' && e.key !== ' ') return;
      e.preventDefault();
      toggle();
    };
    window.addEventListener('keyup', onKeyUp);
    return () => {
      window.removeEventListener('keyup', onKeyUp);
      stopGrab.current?.();
    };
  }, [toggle]);

  // Paint whenever the area changes, and once the duration is known.
  useEffect(() => {
    if (area) paint(area.start, area.end, duration);
  }, [area, duration, paint]);

  // Take up a range chosen before for this entry, passing over the trimmer's own change once.
  useEffect(() => {
    if (!savedActiveArea || !video.current) return;
    console.log('savedActiveArea changed:', savedActiveArea);
    if (ownChange.current) {
      ownChange.current = false;
      return;
    }
    const cur = areaRef.current;
    if (cur && cur.start === savedActiveArea.start && cur.end === savedActiveArea.end) return;
    setArea(savedActiveArea, false);
    if (
      !cur ||
      Math.abs(savedActiveArea.start - cur.start) > JUMP_THRESHOLD ||
      Math.abs(savedActiveArea.end - cur.end) > JUMP_THRESHOLD
    ) {
      video.current.currentTime = savedActiveArea.start;
      width(0);
      leftAt(savedActiveArea.start);
    }
    const area = savedActiveArea;
    setTimeout(() => paint(area.start, area.end, dur()), REPAINT_DELAY);
  }, [savedActiveArea, area, paint, leftAt, width, dur]);

  const onLoaded = () => {
    if (video.current) video.current.currentTime = FIRST_PICTURE;
  };

  // The video's size and length, reported once. The web view may announce the metadata, and even
  // the first data, before it knows the picture's size (seen under load); the size then comes with
  // a "resize" event. A file that has no size by its first data is reported without one, and
  // reported again should a size still come. A new length (the probe's) is reported again with the
  // size reported before.
  const infoSent = useRef<'none' | 'sized' | 'unsized'>('none');
  const lastInfo = useRef<VideoInfo | null>(null);
  const sendInfo = (needSize: boolean) => {
    const v = video.current;
    if (!v || infoSent.current === 'sized' || !(dur() > 0)) return;
    const sized = v.videoWidth > 0 && v.videoHeight > 0;
    if (!sized && (needSize || infoSent.current === 'unsized')) return;
    infoSent.current = sized ? 'sized' : 'unsized';
    const info: VideoInfo = { width: v.videoWidth, height: v.videoHeight, duration: dur() };
    lastInfo.current = info;
    reportInfo.current(info);
  };

  // The web view's own length, when it knows a finite one.
  const webLength = () => {
    const d = video.current?.duration;
    return d !== undefined && Number.isFinite(d) && d > 0 ? d : null;
  };

  // Whenever the metadata or the probe's answer comes: the length (the probe's once it has one,
  // else the web view's when finite), and with a first length the report and the first range; with
  // a new length the report again and the range fitted to it.
  const settle = () => {
    if (!video.current || !metadata.current) return;
    const p = probed.current;
    const web = webLength();
    const d = typeof p === 'number' ? p : web;
    if (d === null || d === length.current) return;
    // The length the range (or the saved range, which the web view's length gave) was made on.
    const old = length.current || web || d;
    length.current = d;
    setDuration(d);
    const a = areaRef.current;
    if (!a) {
      sendInfo(!dataLoaded.current);
      setArea(saved.current ? fit(saved.current, old, d) : { start: 0, end: d }, true);
      return;
    }
    if (lastInfo.current) {
      lastInfo.current = { ...lastInfo.current, duration: d };
      reportInfo.current(lastInfo.current);
    }
    const next = fit(a, old, d);
    if (next !== a) setArea(next, true);
    leftAt(next.start);
    limitWidth();
  };
  const settleRef = useRef(settle);
  settleRef.current = settle;

  // The probe runs once per trimmer, with the function it was made with; a trimmer that went away
  // in the meantime takes no answer.
  useEffect(() => {
    const probeOnce = probe.current;
    if (!probeOnce) return;
    let gone = false;
    const done = (d: number | null) => {
      if (gone) return;
      probed.current = d;
      settleRef.current();
    };
    probeOnce().then(
      (d) => done(Number.isFinite(d) && d > 0 ? d : null),
      (e) => {
        console.log("Video probe failed, using the web view's duration:", e);
        done(null);
      },
    );
    return () => {
      gone = true;
    };
  }, []);

  const onMetadata = () => {
    if (!video.current) return;
    onLoaded();
    metadata.current = true;
    settle();
  };

  // The end of the video ends playback wherever the last time update left it: the last position
  // the web view gives can lie short of the area's end, and the probed length can be longer than
  // what the web view plays.
  const onEnded = () => {
    const v = video.current;
    const a = areaRef.current;
    if (!v || !a) return;
    v.pause();
    playing.current = false;
    v.currentTime = a.start;
    width(0);
    leftAt(a.start);
  };

  // The web view can also stop by itself at the last picture it plays, with neither a time update
  // at the end nor an "ended" (seen without the compositor under load: paused at 0.983 s of a 1 s
  // clip at 60 fps). The trimmer's own pauses have all marked playback stopped by the time their
  // event arrives; a pause that finds playback still marked running (and the video still paused)
  // came from the web view, and ends playback as the end does.
  const onPause = () => {
    if (playing.current && video.current?.paused) onEnded();
  };

  const onTimeUpdate = () => {
    const v = video.current;
    const a = areaRef.current;
    if (!v || !a || !playing.current) return;
    if (atEnd(v, a)) {
      v.pause();
      playing.current = false;
      v.currentTime = a.start;
      width(0);
      leftAt(a.start);
    } else width(((v.currentTime - a.start) / dur()) * 100);
  };

  const timeAt = (clientX: number) => {
    const r = bar.current!.getBoundingClientRect();
    const fraction = r.width > 0 ? (clientX - r.left) / r.width : 0;
    const d = dur();
    return { fraction, t: Math.min(Math.max(fraction * d, 0), d) };
  };

  const onBarClick = (e: MouseEvent) => {
    const v = video.current;
    const a = areaRef.current;
    if (!v || !a || !(dur() > 0)) return;
    show(true);
    const { t } = timeAt(e.clientX);
    v.pause();
    playing.current = false;
    width(0);
    leftAt(a.start);
    v.currentTime = t;
  };

  const onGrab = (type: 'start' | 'end') => (e: ReactPointerEvent<HTMLDivElement>) => {
    e.preventDefault();
    e.stopPropagation();
    stopGrab.current?.();
    try {
      e.currentTarget.setPointerCapture?.(e.pointerId);
    } catch {
      /* capture is a convenience: the window listeners follow the pointer anyway */
    }
    console.log('Setting grabbed type to:', type);
    grab.current = type;
    const pointer = e.pointerId;
    const move = (ev: PointerEvent) => {
      if (ev.pointerId !== pointer && ev.pointerId !== undefined) return;
      const kind = grab.current;
      const v = video.current;
      const a = areaRef.current;
      if (kind === 'none' || !v || !a || !bar.current) return;
      console.log('Moving with type:', kind);
      v.pause();
      playing.current = false;
      const { fraction, t } = timeAt(ev.clientX);
      const d = dur();
      if (kind === 'start' && t > 0 && t < a.end - MIN_LENGTH) {
        bar$((s) => (s.left = `${fraction * 100}%`));
        show(true);
        v.currentTime = t;
        setArea({ start: t, end: a.end }, true);
      } else if (kind === 'end' && t > a.start + MIN_LENGTH && t < d) {
        leftAt(a.start);
        show(false);
        v.currentTime = t;
        setArea({ start: a.start, end: t }, true);
      }
      width(0);
      limitWidth();
    };
    const up = (ev: PointerEvent) => {
      if (ev.pointerId === pointer || ev.pointerId === undefined) stop();
    };
    const stop = () => {
      grab.current = 'none';
      console.log('Removing event listeners');
      window.removeEventListener('pointermove', move);
      window.removeEventListener('pointerup', up);
      window.removeEventListener('pointercancel', up);
      stopGrab.current = null;
    };
    window.addEventListener('pointermove', move);
    window.addEventListener('pointerup', up);
    window.addEventListener('pointercancel', up);
    stopGrab.current = stop;
  };

  const ready = area && duration > 0;
  const pos = (t: number) => `${(t / duration) * 100}%`;
  return (
    <div className={`video-trimmer${className ? ` ${className}` : ''}`}>
      <div className="video-player">
        <video
          ref={video}
          className="trimmer-video"
          muted
          playsInline
          preload="metadata"
          controlsList="nodownload nofullscreen noremoteplayback"
          disablePictureInPicture
          disableRemotePlayback
          x-webkit-airplay="deny"
          onClick={toggle}
          onLoadedData={() => {
            onLoaded();
            dataLoaded.current = true;
            sendInfo(false);
          }}
          onLoadedMetadata={onMetadata}
          onResize={() => sendInfo(true)}
          onTimeUpdate={onTimeUpdate}
          onEnded={onEnded}
          onPause={onPause}
        >
          {videoUrl && <source src={videoUrl} type="video/mp4" />}
        </video>
        <div className="playback-bar">
          {ready && (
            <>
              <div
                className="grabber start-grabber"
                data-testid="start-grabber"
                style={{ left: `calc(${pos(area.start)} - 4px)` }}
                onPointerDown={onGrab('start')}
              />
              <div
                className="grabber end-grabber"
                data-testid="end-grabber"
                style={{ left: `calc(${pos(area.end)} - 8px)` }}
                onPointerDown={onGrab('end')}
              />
            </>
          )}
          <div ref={bar} className="seekable" data-testid="seekable" style={barStyle} onClick={onBarClick} />
          <div ref={progress} className="playback-progress" />
        </div>
      </div>
    </div>
  );
}
