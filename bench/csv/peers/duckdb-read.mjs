// DuckDB's read_csv over one file into a table in memory, on the number of
// threads given, timed by its own clock from the query's start to the table's
// being made: node duckdb-read.mjs FILE THREADS [default|told]
// "default" is read_csv as a user calls it, with its own sniffing of the
// dialect, the header and the columns' types (dates included, as CsvBench's
// read infers them). Its sniffer gives up on fields of prose with quoted line
// breaks; there, as a user would, it is told the dialect (comma, double quote
// doubled inside quotes, CR LF between records). "told" always tells it so,
// which spares it the sniffing of the dialect.
// Prints "SECONDS CELLS PEAK_KB TOLD": the cells are rows times columns, as
// pandas' frame.size counts them, the peak is this process's own, and TOLD is
// 1 when the dialect was given.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";

// Found through NODE_PATH, the peers' install folder, as the xlsx peers are.
const { DuckDBInstance } = createRequire(import.meta.url)("@duckdb/node-api");

const [file, threads, how = "default"] = process.argv.slice(2);
if (!file || !threads || !["default", "told"].includes(how)) {
  console.error("usage: duckdb-read.mjs FILE THREADS [default|told]");
  process.exit(2);
}
const instance = await DuckDBInstance.create(":memory:", { threads: String(threads) });
const connection = await instance.connect();
const quoted = file.replaceAll("'", "''");
const dialect = `, header = false, delim = ',', quote = '"', escape = '"', new_line = '\\r\\n'`;

async function read(options) {
  await connection.run("DROP TABLE IF EXISTS cells");
  const start = process.hrtime.bigint();
  await connection.run(`CREATE TABLE cells AS SELECT * FROM read_csv('${quoted}'${options})`);
  return Number(process.hrtime.bigint() - start) / 1e9;
}

let told = how === "told";
let seconds;
if (told) {
  seconds = await read(dialect);
} else {
  try {
    seconds = await read("");
  } catch (error) {
    if (!/sniff/i.test(String(error))) throw error;
    told = true;
    seconds = await read(dialect);
  }
}
const rows = (await connection.runAndReadAll("SELECT count(*) FROM cells")).getRows()[0][0];
const columns = (await connection.runAndReadAll(
  "SELECT count(*) FROM information_schema.columns WHERE table_name = 'cells'")).getRows()[0][0];
const peak = /VmHWM:\s*(\d+)/.exec(readFileSync("/proc/self/status", "utf8"))[1];
console.log(`${seconds} ${BigInt(rows) * BigInt(columns)} ${peak} ${told ? 1 : 0}`);
