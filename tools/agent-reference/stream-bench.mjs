// The peer of bench/agent's large streams: reads one reply through the
// reference client (the `ai` package's streamText with the `@ai-sdk/gateway`
// provider), with the same tools as ours, for one step, and prints one JSON
// line: the milliseconds from the call to the end of the stream, the deltas
// and characters it saw, the part that ended it, and the process's peak
// resident memory in kilobytes. Usage:
//   node stream-bench.mjs <conversation.json>
// The file holds {baseURL, apiKey, modelID, tools: [{name, description,
// inputSchema}]}; every tool answers "{}".
import { readFileSync } from 'node:fs';
import { createGateway } from '@ai-sdk/gateway';
import { jsonSchema, stepCountIs, streamText, tool } from 'ai';

const conversation = JSON.parse(readFileSync(process.argv[2], 'utf8'));
const gateway = createGateway({ baseURL: conversation.baseURL, apiKey: conversation.apiKey });
const tools = {};
for (const definition of conversation.tools) {
  tools[definition.name] = tool({
    description: definition.description,
    inputSchema: jsonSchema(definition.inputSchema),
    execute: async () => '{}',
  });
}
const started = performance.now();
const result = streamText({
  model: gateway(conversation.modelID),
  messages: [{ role: 'user', content: 'go' }],
  tools,
  stopWhen: stepCountIs(1),
});
let deltas = 0;
let characters = 0;
let last = '';
for await (const part of result.fullStream) {
  if (part.type === 'text-delta' || part.type === 'reasoning-delta') {
    ++deltas;
    characters += part.text.length;
  } else if (part.type === 'tool-input-delta') {
    ++deltas;
    characters += part.delta.length;
  } else if (part.type === 'error') {
    throw part.error;
  }
  last = part.type;
}
const ms = performance.now() - started;
process.stdout.write(JSON.stringify({ ms, deltas, characters, last, peakKB: process.resourceUsage().maxRSS }) + '\n');
