// Runs conversations through the reference client of the gateway protocol
// (the `ai` package's streamText with the `@ai-sdk/gateway` provider) and
// prints every full-stream part as one JSON line. Usage:
//   node reference-client.mjs <conversation.json>
// The file holds one conversation {baseURL, apiKey, modelID, system, messages,
// tools: [{name, description, inputSchema}], toolResults: {name: text},
// maxSteps}, or {conversations: [...]} with several, run one after the other;
// then each line also carries "conversation", the index of its conversation.
import { readFileSync } from 'node:fs';
import { createGateway } from '@ai-sdk/gateway';
import { jsonSchema, stepCountIs, streamText, tool } from 'ai';

const fields = ['id', 'text', 'delta', 'toolCallId', 'toolName', 'input', 'output', 'finishReason', 'providerMetadata'];

async function run(conversation, index) {
  const gateway = createGateway({ baseURL: conversation.baseURL, apiKey: conversation.apiKey });
  const tools = {};
  for (const definition of conversation.tools) {
    tools[definition.name] = tool({
      description: definition.description,
      inputSchema: jsonSchema(definition.inputSchema),
      execute: async () => conversation.toolResults?.[definition.name] ?? '{}',
    });
  }
  const result = streamText({
    model: gateway(conversation.modelID),
    system: conversation.system,
    messages: conversation.messages,
    tools,
    stopWhen: stepCountIs(conversation.maxSteps ?? 8),
  });
  for await (const part of result.fullStream) {
    const line = index === undefined ? { type: part.type } : { conversation: index, type: part.type };
    for (const key of fields) {
      if (part[key] !== undefined) line[key] = part[key];
    }
    if (part.error !== undefined) line.error = String(part.error?.message ?? part.error);
    process.stdout.write(JSON.stringify(line) + '\n');
  }
}

const file = JSON.parse(readFileSync(process.argv[2], 'utf8'));
if (Array.isArray(file.conversations)) {
  for (const [index, conversation] of file.conversations.entries()) await run(conversation, index);
} else {
  await run(file);
}
