// The settings column: output folder, resizing, frame rate and the current format's settings.
// It keeps no state: every edit hands the keys it changed up at once.
import { useId } from 'react';
import { dialog } from '../native';
import type { AppSettings, FormatSettings, GlobalSettings, SettingsChange } from '../types';
import { Checkbox, LabelledSelect, NumberField, Radio, Row, Switch, type Choice } from './controls';
import GifBlock from './settings/GifBlock';
import WebpBlock from './settings/WebpBlock';
import WebmBlock from './settings/WebmBlock';
import Mp4Block from './settings/Mp4Block';

export interface SettingsPanelProps {
  settings: AppSettings | null;
  currentFormat: string;
  // Settles once the change is adopted (true) or dropped (false).
  onSettingsChange: (change: SettingsChange) => Promise<boolean>;
}

const SOURCE_FPS = 'as comp';
const FPS_CHOICES: Choice[] = [
  { value: SOURCE_FPS, text: 'source' },
  ...['4', '5', '10', '12.5', '20', '25', '50'].map((v) => ({ value: v, text: v })),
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
          <button
            type="button"
            className="folder-btn"
            disabled={project}
            onClick={chooseFolder}
            title="Select output folder"
          >
            📁
          </button>
        </Row>
      </div>
      <div className="setting-group">
        <Row className="resize-row">
          <Checkbox
            label="Resize to"
            checked={g.resize_enabled}
            onChange={() => set({ resize_enabled: !g.resize_enabled })}
          />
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
        <LabelledSelect
          label="Framerate"
          value={fpsChoice(g.fps)}
          choices={FPS_CHOICES}
          onChange={(v) => set({ fps: v === SOURCE_FPS ? 'original' : Number(v) })}
        />
      </div>
    </>
  );
}

// The current format's block; each edit hands up the keys it changed, under the format's group.
function FormatControls({
  format,
  formats,
  set,
}: {
  format: string;
  formats: FormatSettings;
  set: (f: NonNullable<SettingsChange['formats']>) => Promise<boolean>;
}) {
  switch (format) {
    case 'gif':
      return <GifBlock s={formats.gif} set={(p) => set({ gif: p })} />;
    case 'webp':
      return <WebpBlock s={formats.webp} set={(p) => set({ webp: p })} />;
    case 'webm':
      return <WebmBlock s={formats.webm} set={(p) => set({ webm: p })} />;
    case 'mp4':
      return <Mp4Block s={formats.mp4} set={(p) => set({ mp4: p })} />;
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
      <GlobalControls g={g} set={(part) => onSettingsChange({ global: part })} />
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
