// The WebP block of the settings panel: quality, loop and lossless.
import { Checkbox, LabelledRow, LoopRow, Row } from '../controls';
import type { WebpSettings } from '../../types';

export default function WebpBlock({
  s,
  set,
}: {
  s: WebpSettings;
  set: (part: Partial<WebpSettings>) => Promise<boolean>;
}) {
  return (
    <>
      <LabelledRow label="Quality" className="quality-row">
        {(id) => (
          <>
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
          </>
        )}
      </LabelledRow>
      <LoopRow inf={s.inf_loop} count={s.loop_count} set={set} />
      <Row>
        <Checkbox label="Lossless" checked={s.webp_lossless} onChange={(c) => set({ webp_lossless: c })} />
      </Row>
    </>
  );
}
