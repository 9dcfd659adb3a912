// DuckDB's read_csv over one file into a table in memory, on the number of
// threads given (its own type detection, dates included, as CsvBench's read
// infers them), timed by its own clock from the query's start to the table's
// being made: node duckdb-read.mjs FILE THREADS
// It is told the dialect (comma, double quote doubled inside quotes, CR LF
// between records), as a user who knows the file would: its sniffer gives up
// on fields of prose with quoted line breaks.
// Prints "SECONDS CELLS PEAK_KB": the cells are rows times columns, as
// pandas' frame.size counts them, and the peak is this process's own.
import { createRequire } from "node:module";
import { readFileSync } from "node:fs";

// Found through NODE_PATH, the peers' install folder, as the xlsx peers are.
const { DuckDBInstance } = createRequire(import.meta.url)("@duckdb/node-api");

const [file, threads] = process.argv.slice(2);
if (!file || !threads) {
  console.error("usage: duckdb-read.mjs FILE THREADS");
  process.exit(2);
}
const instance = await DuckDBInstance.create(":memory:", { threads: String(threads) });
const connection = await instance.connect();
const quoted = file.replaceAll("'", "''");
const start = process.hrtime.bigint();
await connection.run(`CREATE TABLE cells AS SELECT * FROM read_csv('${quoted}', header = false,
  delim = ',', quote = '"', escape = '"', new_line = '\\r\\n')`);
const seconds = Number(process.hrtime.bigint() - start) / 1e9;
const rows = (await connection.runAndReadAll("SELECT count(*) FROM cells")).getRows()[0][0];
const columns = (await connection.runAndReadAll(
  "SELECT count(*) FROM information_schema.columns WHERE table_name = 'cells'")).getRows()[0][0];
const peak = /VmHWM:\s*(\d+)/.exec(readFileSync("/proc/self/status", "utf8"))[1];
console.log(`${seconds} ${BigInt(rows) * BigInt(columns)} ${peak}`);
