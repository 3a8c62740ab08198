import { invoke } from './core';

// Opens a web, mail or telephone address with the system's default handler.
export async function open(address: string): Promise<void> {
  await invoke('plugin:shell|open', { path: address });
}

export interface ChildOutput {
  code: number | null;
  signal: number | null;
  stdout: string;
  stderr: string;
}

export class Command {
  private constructor(
    private readonly program: string,
    private readonly args: string[],
  ) {}

  static sidecar(program: string, args: string[] = []): Command {
    return new Command(program, args);
  }

  execute(): Promise<ChildOutput> {
    return invoke('plugin:shell|execute', { program: this.program, args: this.args, options: { sidecar: true } });
  }
}
