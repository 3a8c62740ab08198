// The bitrate block the WebM and MP4 blocks share: automatic, or a bitrate and a maximum.
import { Checkbox, LabelledRow, NumberField, Row } from '../controls';

function BitrateField(props: {
  label: string;
  value: number;
  fallback: number;
  onValue: (n: number) => Promise<boolean>;
}) {
  return (
    <LabelledRow label={props.label}>
      {(id) => (
        <NumberField
          id={id}
          className="bitrate-input"
          value={String(props.value)}
          onNumber={(n) => props.onValue(n || props.fallback)}
        />
      )}
    </LabelledRow>
  );
}

// WebM and MP4 share one shape under their own key names and fallbacks.
export default function BitrateBlock(props: {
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
          <BitrateField
            label="Bitrate (kbps)"
            value={props.bitrate}
            fallback={props.fallback[0]}
            onValue={props.setBitrate}
          />
          <BitrateField
            label="Max bitrate (kbps)"
            value={props.max}
            fallback={props.fallback[1]}
            onValue={props.setMax}
          />
        </>
      )}
    </>
  );
}
