// The MP4 block of the settings panel: the shared bitrate block under the MP4 keys.
import BitrateBlock from './BitrateBlock';
import type { Mp4Settings } from '../../types';

export default function Mp4Block({
  s,
  set,
}: {
  s: Mp4Settings;
  set: (part: Partial<Mp4Settings>) => Promise<boolean>;
}) {
  return (
    <BitrateBlock
      auto={s.mp4_bitrate_auto}
      bitrate={s.mp4_bitrate}
      max={s.mp4_max_bitrate}
      fallback={[2000, 4000]}
      setAuto={(v) => set({ mp4_bitrate_auto: v })}
      setBitrate={(v) => set({ mp4_bitrate: v })}
      setMax={(v) => set({ mp4_max_bitrate: v })}
    />
  );
}
