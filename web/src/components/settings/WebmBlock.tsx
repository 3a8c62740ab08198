// The WebM block of the settings panel: the shared bitrate block under the WebM keys.
import BitrateBlock from './BitrateBlock';
import type { WebmSettings } from '../../types';

export default function WebmBlock({
  s,
  set,
}: {
  s: WebmSettings;
  set: (part: Partial<WebmSettings>) => Promise<boolean>;
}) {
  return (
    <BitrateBlock
      auto={s.webm_bitrate_auto}
      bitrate={s.webm_bitrate}
      max={s.webm_max_bitrate}
      fallback={[1000, 2000]}
      setAuto={(v) => set({ webm_bitrate_auto: v })}
      setBitrate={(v) => set({ webm_bitrate: v })}
      setMax={(v) => set({ webm_max_bitrate: v })}
    />
  );
}
