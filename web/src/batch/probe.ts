// The program's probe of a selected video (FFmpeg reads the file whole) for the video's real
// length, which the web view can get wrong: it sees only the first fragment of a fragmented MP4.
import { commands } from '../native';

// At most this many probes run at once, in the order asked: a selection of many long files would
// otherwise start as many FFmpeg decoders together.
const AT_ONCE = 2;

// One probe per entry id, kept while the entry is selected, so that a preview made anew for it
// (the list turning into the single view) does not run FFmpeg again.
export class Probes {
  private readonly made = new Map<string, Promise<number>>();
  private readonly waiting: (() => void)[] = [];
  private running = 0;

  of(id: string, path: string): Promise<number> {
    let p = this.made.get(id);
    if (!p) {
      this.made.set(id, (p = this.queue(id, path)));
      this.next();
    }
    return p;
  }

  // Forgets the entries that are no longer selected; their probes that have not started never run.
  keep(ids: Set<string>): void {
    for (const id of this.made.keys()) if (!ids.has(id)) this.made.delete(id);
  }

  private queue(id: string, path: string): Promise<number> {
    return new Promise<number>((resolve, reject) => {
      const go = () => {
        if (!this.made.has(id)) return reject('no longer selected');
        this.running++;
        commands
          .getVideoInfo(path)
          .then((m) => resolve(m.duration ?? NaN), reject)
          .finally(() => {
            this.running--;
            this.next();
          });
      };
      this.waiting.push(go);
    });
  }

  private next(): void {
    while (this.running < AT_ONCE && this.waiting.length > 0) this.waiting.shift()!();
  }
}
