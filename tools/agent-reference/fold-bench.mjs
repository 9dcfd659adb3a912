// The peer of bench/agent: reads one streamed reply through the reference
// client (the `ai` package's streamText with the `@ai-sdk/gateway` provider)
// as often as asked and prints, as one JSON line, the milliseconds each read
// took from the call to the finish part and the deltas it saw. Usage:
//   node fold-bench.mjs <gateway base URL> <runs>
import { createGateway } from '@ai-sdk/gateway';
import { streamText } from 'ai';

const [baseURL, runsArg] = process.argv.slice(2);
const gateway = createGateway({ baseURL, apiKey: 'bench' });
const runs = [];
for (let run = 0; run < Number(runsArg ?? 1); ++run) {
  const started = performance.now();
  const result = streamText({ model: gateway('bench/model'), messages: [{ role: 'user', content: 'go' }] });
  let deltas = 0;
  for await (const part of result.fullStream) {
    if (part.type === 'text-delta' || part.type === 'reasoning-delta' || part.type === 'tool-input-delta') ++deltas;
    if (part.type === 'error') throw part.error;
  }
  runs.push({ ms: performance.now() - started, deltas });
}
process.stdout.write(JSON.stringify({ runs }) + '\n');
