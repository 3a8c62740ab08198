// The GIF block of the settings panel: palette, compression, loop, matte and the folder opening.
import { Checkbox, LabelledSelect, LoopRow, Row, type Choice } from '../controls';
import type { GifSettings } from '../../types';

const COLOR_CHOICES: Choice[] = ['16', '32', '64', '128', '256', '512'].map((v) => ({ value: v, text: v }));
const COMPRESS_CHOICES: Choice[] = [
  { value: 'none', text: 'None' },
  { value: 'low', text: 'Low' },
  { value: 'medium', text: 'Medium' },
  { value: 'high', text: 'High' },
];

export default function GifBlock({
  s,
  set,
}: {
  s: GifSettings;
  set: (part: Partial<GifSettings>) => Promise<boolean>;
}) {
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
