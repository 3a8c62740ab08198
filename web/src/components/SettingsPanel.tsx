// The settings column: output folder, resizing, frame rate and the current format's settings.
// It keeps no state: every edit hands a whole new group up at once.
import { useId } from 'react';
import { dialog } from '../native';
import type {
  AppSettings,
  FormatSettings,
  GifSettings,
  GlobalSettings,
  Mp4Settings,
  SettingsPatch,
  WebmSettings,
  WebpSettings,
} from '../types';
import { Checkbox, NumberField, Radio, Row, Select, Switch, type Choice } from './controls';

export interface SettingsPanelProps {
  settings: AppSettings | null;
  currentFormat: string;
  // Settles once the change is adopted (true) or dropped (false).
  onSettingsChange: (patch: SettingsPatch) => Promise<boolean>;
}

const SOURCE_FPS = 'as comp';
const FPS_CHOICES: Choice[] = [
  { value: SOURCE_FPS, text: 'source' },
  ...['4', '5', '10', '12.5', '20', '25', '50'].map((v) => ({ value: v, text: v })),
];
const COLOR_CHOICES: Choice[] = ['16', '32', '64', '128', '256', '512'].map((v) => ({ value: v, text: v }));
const COMPRESS_CHOICES: Choice[] = [
  { value: 'none', text: 'None' },
  { value: 'low', text: 'Low' },
  { value: 'medium', text: 'Medium' },
  { value: 'high', text: 'High' },
];

// The frame-rate choice that shows a stored value: "source" for "original" and for any stored
// number that is no choice (the stored value stays until another choice is picked).
function fpsChoice(fps: GlobalSettings['fps']): string {
  if (typeof fps === 'number') {
    const hit = FPS_CHOICES.find((c) => c.value !== SOURCE_FPS && Number(c.value) === fps);
    if (hit) return hit.value;
  }
  return SOURCE_FPS;
}

const shown = (n: number | null | undefined) => (n == null || n === 0 ? '' : String(n));

function GlobalControls({ g, set }: { g: GlobalSettings; set: (part: Partial<GlobalSettings>) => Promise<boolean> }) {
  const fpsId = useId();
  const radioName = useId();
  const project = g.output_location === 'project';
  const byWidth = g.resize_dimension === 'width';

  const chooseFolder = async () => {
    try {
      const picked = await dialog.open({ directory: true, title: 'Select output folder' });
      const folder = Array.isArray(picked) ? picked[0] : picked;
      if (folder) set({ custom_folder_path: folder });
    } catch (e) {
      console.error('Failed to select folder:', e);
    }
  };

  const setSize = (n: number | null) => set(byWidth ? { width: n, height: null } : { height: n, width: null });

  return (
    <>
      <div className="setting-group output-group">
        <Row>
          <Radio
            name={radioName}
            label="Render to source folder"
            checked={g.output_location === 'project'}
            onSelect={() => set({ output_location: 'project' })}
          />
        </Row>
        <Row>
          <Radio
            name={radioName}
            label="Render to custom folder"
            checked={g.output_location === 'custom'}
            onSelect={() => set({ output_location: 'custom' })}
          />
        </Row>
        <Row className="folder-row">
          <input
            type="text"
            className="setting-input folder-input"
            placeholder="Select folder..."
            value={g.custom_folder_path ?? ''}
            disabled={project}
            onChange={(e) => set({ custom_folder_path: e.target.value })}
          />
          <button type="button" className="folder-btn" disabled={project} onClick={chooseFolder} title="Select output folder">
            📁
          </button>
        </Row>
      </div>
      <div className="setting-group">
        <Row className="resize-row">
          <Checkbox label="Resize to" checked={g.resize_enabled} onChange={() => set({ resize_enabled: !g.resize_enabled })} />
          <span className="resize-controls">
            <Switch
              label="Resize by height"
              on={g.resize_dimension === 'height'}
              onToggle={() => set({ resize_dimension: byWidth ? 'height' : 'width' })}
            />
            <span className="dimension-label">{g.resize_dimension}</span>
            <NumberField
              className="size-input"
              label="Resize size"
              placeholder="500"
              value={shown(byWidth ? g.width : g.height)}
              disabled={!g.resize_enabled}
              onNumber={setSize}
            />
          </span>
        </Row>
        <Row>
          <label className="setting-label" htmlFor={fpsId}>
            Framerate
          </label>
          <Select
            id={fpsId}
            value={fpsChoice(g.fps)}
            choices={FPS_CHOICES}
            onChange={(v) => set({ fps: v === SOURCE_FPS ? 'original' : Number(v) })}
          />
        </Row>
      </div>
    </>
  );
}

function LabelledSelect(props: { label: string; value: string; choices: Choice[]; onChange: (v: string) => void }) {
  const id = useId();
  return (
    <Row>
      <label className="setting-label" htmlFor={id}>
        {props.label}
      </label>
      <Select id={id} value={props.value} choices={props.choices} onChange={props.onChange} />
    </Row>
  );
}

function LoopRow(props: {
  inf: boolean;
  count: number;
  set: (part: { inf_loop?: boolean; loop_count?: number }) => Promise<boolean>;
}) {
  return (
    <Row>
      <Checkbox label="Infinite loop" checked={props.inf} onChange={(c) => props.set({ inf_loop: c })} />
      <NumberField
        className="loop-input"
        label="Loop count"
        value={String(props.count)}
        disabled={props.inf}
        onNumber={(n) => props.set({ loop_count: n ?? 0 })}
      />
    </Row>
  );
}

function GifControls({ s, set }: { s: GifSettings; set: (part: Partial<GifSettings>) => Promise<boolean> }) {
  return (
    <>
      <LabelledSelect
        label="Max colors"
        value={String(s.max_colors)}
        choices={COLOR_CHOICES}
        onChange={(v) => set({ max_colors: Number(v) })}
      />
      <LabelledSelect
        label="Compress"
        value={s.compression}
        choices={COMPRESS_CHOICES}
        onChange={(v) => set({ compression: v })}
      />
      <Row>
        <Checkbox
          label="Preserve colors per frame"
          checked={s.use_better_colors}
          onChange={(c) => set({ use_better_colors: c })}
        />
      </Row>
      <LoopRow inf={s.inf_loop} count={s.loop_count} set={set} />
      <Row>
        <Checkbox label="Alpha matte" checked={s.matte_alpha} onChange={(c) => set({ matte_alpha: c })} />
        <input
          type="color"
          className="color-picker"
          aria-label="Matte color"
          value={s.matte_alpha_color}
          disabled={!s.matte_alpha}
          onChange={(e) => set({ matte_alpha_color: e.target.value.toLowerCase() })}
        />
      </Row>
      <Row>
        <Checkbox label="Open GIF folder" checked={s.open_gif_folder} onChange={(c) => set({ open_gif_folder: c })} />
      </Row>
    </>
  );
}

function WebpControls({ s, set }: { s: WebpSettings; set: (part: Partial<WebpSettings>) => Promise<boolean> }) {
  const id = useId();
  return (
    <>
      <Row className="quality-row">
        <label className="setting-label" htmlFor={id}>
          Quality
        </label>
        <input
          id={id}
          type="range"
          className="quality-slider"
          min={1}
          max={100}
          step={1}
          value={s.webp_quality}
          disabled={s.webp_lossless}
          onChange={(e) => set({ webp_quality: Number(e.target.value) })}
        />
        <span className="quality-value">{s.webp_quality}</span>
      </Row>
      <LoopRow inf={s.inf_loop} count={s.loop_count} set={set} />
      <Row>
        <Checkbox label="Lossless" checked={s.webp_lossless} onChange={(c) => set({ webp_lossless: c })} />
      </Row>
    </>
  );
}

function BitrateField(props: { label: string; value: number; fallback: number; onValue: (n: number) => Promise<boolean> }) {
  const id = useId();
  return (
    <Row>
      <label className="setting-label" htmlFor={id}>
        {props.label}
      </label>
      <NumberField
        id={id}
        className="bitrate-input"
        value={String(props.value)}
        onNumber={(n) => props.onValue(n || props.fallback)}
      />
    </Row>
  );
}

// WebM and MP4 share one shape under their own key names and fallbacks.
function BitrateControls(props: {
  auto: boolean;
  bitrate: number;
  max: number;
  fallback: [number, number];
  setAuto: (auto: boolean) => void;
  setBitrate: (n: number) => Promise<boolean>;
  setMax: (n: number) => Promise<boolean>;
}) {
  return (
    <>
      <Row>
        <Checkbox label="Auto bitrate" checked={props.auto} onChange={props.setAuto} />
      </Row>
      {!props.auto && (
        <>
          <BitrateField label="Bitrate (kbps)" value={props.bitrate} fallback={props.fallback[0]} onValue={props.setBitrate} />
          <BitrateField label="Max bitrate (kbps)" value={props.max} fallback={props.fallback[1]} onValue={props.setMax} />
        </>
      )}
    </>
  );
}

function FormatControls({ format, formats, set }: { format: string; formats: FormatSettings; set: (f: FormatSettings) => Promise<boolean> }) {
  switch (format) {
    case 'gif':
      return <GifControls s={formats.gif} set={(p) => set({ ...formats, gif: { ...formats.gif, ...p } })} />;
    case 'webp':
      return <WebpControls s={formats.webp} set={(p) => set({ ...formats, webp: { ...formats.webp, ...p } })} />;
    case 'webm': {
      const s = formats.webm;
      const put = (p: Partial<WebmSettings>) => set({ ...formats, webm: { ...s, ...p } });
      return (
        <BitrateControls
          auto={s.webm_bitrate_auto}
          bitrate={s.webm_bitrate}
          max={s.webm_max_bitrate}
          fallback={[1000, 2000]}
          setAuto={(v) => put({ webm_bitrate_auto: v })}
          setBitrate={(v) => put({ webm_bitrate: v })}
          setMax={(v) => put({ webm_max_bitrate: v })}
        />
      );
    }
    case 'mp4': {
      const s = formats.mp4;
      const put = (p: Partial<Mp4Settings>) => set({ ...formats, mp4: { ...s, ...p } });
      return (
        <BitrateControls
          auto={s.mp4_bitrate_auto}
          bitrate={s.mp4_bitrate}
          max={s.mp4_max_bitrate}
          fallback={[2000, 4000]}
          setAuto={(v) => put({ mp4_bitrate_auto: v })}
          setBitrate={(v) => put({ mp4_bitrate: v })}
          setMax={(v) => put({ mp4_max_bitrate: v })}
        />
      );
    }
    default:
      // A stored format of another name has no controls of its own.
      return null;
  }
}

export default function SettingsPanel({ settings, currentFormat, onSettingsChange }: SettingsPanelProps) {
  if (!settings) return null;
  const g = settings.global;
  return (
    <div className="settings-container">
      <GlobalControls g={g} set={(part) => onSettingsChange({ global: { ...g, ...part } })} />
      <div className="format-settings">
        <h3 className="format-title">{currentFormat.toUpperCase()} Settings</h3>
        <FormatControls
          format={currentFormat}
          formats={settings.formats}
          set={(formats) => onSettingsChange({ formats })}
        />
      </div>
    </div>
  );
}
