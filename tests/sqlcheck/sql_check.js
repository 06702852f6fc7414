#!/usr/bin/env node
// SQL parse check: parses every SQL text file under the folders it is given
// with a real grammar of its dialect and fails with the grammar's message for
// any text that does not parse.
//
//   node sql_check.js --grammars DIR FOLDER...
//
// DIR holds node_modules with the pinned grammars (scripts/deps.sh installs
// them into <build>/sqlcheck). Every file ending in ".sql" under a FOLDER is
// one text; its dialect comes from the nearest folder of its path named
// "sqlserver" or "oracle", else from a suffix ".sqlserver.sql" or
// ".oracle.sql". A text without a dialect fails the check, so nothing goes
// unparsed by mistake.
//
// How a test writes its texts: CTest gives the SQL library's tests the
// environment variable KV_SQL_TEXTS, a build-tree folder emptied before they
// run. A writer puts each statement or script it sends, renders or keeps in
// its own file KV_SQL_TEXTS/<writer>/<sqlserver|oracle>/<unique name>.sql
// (writer: e.g. "scripted", "render"; the name unique across test processes,
// e.g. the test's name and a counter). A SQL Server file may hold several
// batches separated by GO lines; an Oracle file is a script whose PL/SQL units
// end with ";" (and "/" on its own line where several follow each other).
// Nothing is written when KV_SQL_TEXTS is unset.
'use strict';

const fs = require('fs');
const path = require('path');

// The constructs the grammars cannot read. Each is rewritten into an
// equivalent they do read, outside literals and comments only, so the rest of
// the text is still parsed; nothing else is ever passed over.
const UNREADABLE = [
  {
    name: 'ODBC call escape',
    dialects: ['sqlserver', 'oracle'],
    reason: 'The data-access layer sends procedure calls as {call p(...)} or {? = call p(...)}; ' +
      'the provider turns them into its server\'s call, and neither grammar knows the escape.',
    rewrite: rewriteCallEscape,
  },
  {
    name: 'parameter marker ?',
    dialects: ['sqlserver', 'oracle'],
    reason: 'Bound parameters are sent as "?" markers that the provider names; the grammars ' +
      'read named parameters only, so each marker is read as @Pn (SQL Server) or :pn (Oracle).',
    rewrite: rewriteMarkers,
  },
  {
    name: 'trigger test UPDATE(column)',
    dialects: ['sqlserver'],
    reason: 'The T-SQL grammar lacks the trigger function UPDATE(column); it is read as the ' +
      'predicate EXISTS (SELECT column), which keeps the column name in the parse.',
    rewrite: (text, dialect) => rewriteCode(text, dialect, (code) => code.replace(
      /\bUPDATE\s*\(\s*([A-Za-z_][\w@#$]*)\s*\)/gi, 'EXISTS (SELECT $1)')),
  },
  {
    name: 'statement without terminator',
    dialects: ['oracle'],
    reason: 'A connection sends one statement per command and the server wants no terminator ' +
      'after it, while the grammar ends every statement of a script with ";"; a text that ends ' +
      'in neither ";" nor "/" is read with ";" after it.',
    rewrite: (text) => (/[;/]\s*$/.test(text) || !text.trim() ? text : `${text.replace(/\s*$/, '')};\n`),
  },
  {
    name: 'session setting as a quoted name',
    dialects: ['oracle'],
    reason: 'The PL/SQL grammar reads only a plain name as the value of ALTER SESSION SET ' +
      '(current_schema = "OWNER", NLS_COMP = "LINGUISTIC"), which Oracle also takes quoted; the ' +
      'quoted name is read without its quotes.',
    rewrite: rewriteSessionSetting,
  },
];

const DIALECTS = {
  sqlserver: { grammar: 'TSQLGrammar', lexer: 'TSqlLexer', parser: 'TSqlParser', rule: 'tsql_file' },
  oracle: { grammar: 'PlSQLGrammar', lexer: 'PlSqlLexer', parser: 'PlSqlParser', rule: 'sql_script' },
};

// Splits a text into code and the spans the rewrites must leave alone:
// string literals, quoted identifiers and comments.
function segments(text, dialect) {
  const out = [];
  let code = '';
  let i = 0;
  const flush = () => { if (code) out.push({ code: true, text: code }); code = ''; };
  while (i < text.length) {
    const c = text[i];
    const next = text[i + 1];
    let end = -1;
    if (c === '-' && next === '-') {
      end = text.indexOf('\n', i);
      if (end < 0) end = text.length;
    } else if (c === '/' && next === '*') {
      end = text.indexOf('*/', i + 2);
      end = end < 0 ? text.length : end + 2;
    } else if (c === '\'' || c === '"' || (c === '[' && dialect === 'sqlserver')) {
      const close = c === '[' ? ']' : c;
      end = i + 1;
      for (;;) {
        const j = text.indexOf(close, end);
        if (j < 0) { end = text.length; break; }
        if (text[j + 1] === close) { end = j + 2; continue; }
        end = j + 1;
        break;
      }
    }
    if (end < 0) {
      code += c;
      i += 1;
    } else {
      flush();
      out.push({ code: false, text: text.slice(i, end) });
      i = end;
    }
  }
  flush();
  return out;
}

function rewriteCode(text, dialect, fn) {
  return segments(text, dialect).map((s) => (s.code ? fn(s.text) : s.text)).join('');
}

function marker(dialect, n) {
  return dialect === 'sqlserver' ? `@P${n}` : `:p${n}`;
}

function rewriteCallEscape(text, dialect) {
  const escape = /\{\s*(\?\s*=\s*)?call\s+([^\s(}]+)\s*(?:\(([^)]*)\))?\s*\}/gi;
  return rewriteCode(text, dialect, (code) => code.replace(escape, (_, ret, name, args) => {
    const list = (args || '').trim();
    if (dialect === 'sqlserver') {
      return `EXEC ${ret ? '@RETURN_VALUE = ' : ''}${name}${list ? ' ' + list : ''}`;
    }
    const call = `${name}${list ? '(' + list + ')' : ''}`;
    return `BEGIN ${ret ? ':RETURN_VALUE := ' : ''}${call}; END;`;
  }));
}

function rewriteSessionSetting(text, dialect) {
  const parts = segments(text, dialect);
  for (let k = 0; k + 1 < parts.length; k += 1) {
    if (parts[k].code && /\balter\s+session\s+set\s+\w+\s*=\s*$/i.test(parts[k].text) &&
        /^"[A-Za-z_][A-Za-z0-9_$#]*"$/.test(parts[k + 1].text)) {
      parts[k + 1] = { code: true, text: parts[k + 1].text.slice(1, -1) };
    }
  }
  return parts.map((s) => s.text).join('');
}

function rewriteMarkers(text, dialect) {
  let n = 0;
  return rewriteCode(text, dialect, (code) => code.replace(/\?/g, () => marker(dialect, ++n)));
}

function dialectOf(file) {
  const parts = file.split(path.sep);
  for (let k = parts.length - 2; k >= 0; k -= 1) {
    if (parts[k] in DIALECTS) return parts[k];
  }
  const m = /\.(sqlserver|oracle)\.sql$/.exec(parts[parts.length - 1]);
  return m ? m[1] : null;
}

function sqlFiles(folder) {
  const found = [];
  for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
    const full = path.join(folder, entry.name);
    if (entry.isDirectory()) found.push(...sqlFiles(full));
    else if (entry.name.toLowerCase().endsWith('.sql')) found.push(full);
  }
  return found.sort();
}

// The grammars match upper-case input; the stream hands the lexer upper case
// and keeps the original text for tokens and messages.
class UpperCaseStream {
  constructor(stream) { this.s = stream; }
  get index() { return this.s.index; }
  get size() { return this.s.size; }
  get sourceName() { return this.s.sourceName; }
  LA(i) {
    const c = this.s.LA(i);
    return c <= 0 ? c : String.fromCodePoint(c).toUpperCase().codePointAt(0);
  }
  consume() { this.s.consume(); }
  mark() { return this.s.mark(); }
  release(m) { this.s.release(m); }
  seek(i) { this.s.seek(i); }
  getText(interval) { return this.s.getText(interval); }
  toString() { return this.s.toString(); }
}

// A long "expecting {...}" set is cut to its first alternatives.
function shorten(message) {
  return message.replace(/\{([^{}]*)\}/g, (all, inner) => {
    const items = inner.split(', ');
    if (items.length <= 12) return all;
    return `{${items.slice(0, 12).join(', ')}, ... ${items.length - 12} more}`;
  });
}

function makeParser(lib, dialect) {
  const d = DIALECTS[dialect];
  const { ANTLRInputStream, CommonTokenStream, BailErrorStrategy, PredictionMode } = lib;
  const run = (text, fast) => {
    const errors = [];
    const listener = {
      syntaxError(_r, _sym, line, col, msg) { errors.push(`line ${line}:${col} ${shorten(msg)}`); },
    };
    const lexer = new lib[d.lexer](new UpperCaseStream(new ANTLRInputStream(text)));
    lexer.removeErrorListeners();
    lexer.addErrorListener(listener);
    const parser = new lib[d.grammar][d.parser](new CommonTokenStream(lexer));
    parser.removeErrorListeners();
    if (fast) {
      parser.interpreter.setPredictionMode(PredictionMode.SLL);
      parser.errorHandler = new BailErrorStrategy();
    } else {
      parser.addErrorListener(listener);
    }
    try {
      parser[d.rule]();
    } catch (e) {
      if (!fast) throw e;
      errors.push('refused by the fast prediction');
    }
    return errors;
  };
  // The fast prediction first; only a text it refuses is parsed again in
  // full, so the messages are the full grammar's.
  return (text) => {
    const errors = run(text, true);
    return errors.length ? run(text, false) : errors;
  };
}

function prepare(text, dialect, used) {
  let out = text;
  for (const u of UNREADABLE) {
    if (!u.dialects.includes(dialect)) continue;
    const rewritten = u.rewrite(out, dialect);
    if (rewritten !== out) used.add(u.name);
    out = rewritten;
  }
  return out;
}

// The check proves itself on every run: a text the grammar must refuse is
// refused, and the rewrites keep readable what the layer really sends.
const SELF_TEST = [
  ['sqlserver', 'SELECT a FROM t WHERE b = 1', true],
  ['sqlserver', 'SELECT a FROM t WHERE (b = 1', false],
  ['sqlserver', 'SELECT a FROM t WHERE b = ?', true],
  ['sqlserver', '{? = call dbo.SP_KV_Test(?, ?)}', true],
  ['sqlserver', 'SELECT \'?\' FROM t', true],
  ['sqlserver', 'CREATE PROCEDURE p @a int AS BEGIN SET NOCOUNT ON; SELECT @a; END\nGO\nSELECT 1', true],
  ['sqlserver', 'DECLARE n NUMBER; BEGIN n := 1; END;', false],
  ['sqlserver', 'CREATE TRIGGER t ON e AFTER UPDATE AS IF NOT (UPDATE(a) OR UPDATE(b)) RETURN;', true],
  ['sqlserver', 'UPDATE t SET a = 1 WHERE b = 2', true],
  ['oracle', 'SELECT a FROM t WHERE b = ?', true],
  ['oracle', 'alter session set current_schema = "KVOWNER"', true],
  ['oracle', 'alter session set NLS_SORT = "BINARY"', true],
  ['oracle', 'alter session set current_schema = "KV OWNER"', false],
  ['oracle', '{call kv_test(?)}', true],
  ['oracle', 'SELECT a FROM t WHERE b = 1 AND', false],
  ['oracle', 'SELECT TOP 1 a FROM t', false],
  ['oracle', 'CREATE INDEX i ON t(\r\n c)', true],
  ['oracle', 'CREATE INDEX i ON t(c', false],
];

function selfTest(parse) {
  const failures = [];
  for (const [dialect, text, ok] of SELF_TEST) {
    const errors = parse[dialect](prepare(text, dialect, new Set()));
    if ((errors.length === 0) !== ok) {
      failures.push(`self-test: ${dialect} text ${JSON.stringify(text)} ` +
        (ok ? `was refused: ${errors[0]}` : 'was accepted'));
    }
  }
  const dialects = [['a/sqlserver/x.sql', 'sqlserver'], ['a/oracle/b/x.sql', 'oracle'],
    ['a/x.oracle.sql', 'oracle'], ['oracle/sqlserver/x.sql', 'sqlserver'], ['a/x.sql', null]];
  for (const [file, want] of dialects) {
    if (dialectOf(file.split('/').join(path.sep)) !== want) failures.push(`self-test: dialect of ${file}`);
  }
  return failures;
}

function main(argv) {
  let grammars = null;
  const folders = [];
  for (let k = 0; k < argv.length; k += 1) {
    if (argv[k] === '--grammars') grammars = argv[++k];
    else folders.push(argv[k]);
  }
  if (!grammars || folders.length === 0) {
    console.error('usage: sql_check.js --grammars DIR FOLDER...');
    return 2;
  }
  let lib;
  try {
    lib = require(path.resolve(grammars, 'node_modules', 'antlr4ts-sql'));
  } catch (e) {
    console.error(`the SQL grammars are not installed in ${grammars} (${e.message.split('\n')[0]}); ` +
      `install them from the source folder with: KV_ROOT=$PWD; . scripts/deps.sh; ` +
      `kv_install_sql_grammars ${path.dirname(path.resolve(grammars))}`);
    return 2;
  }
  const parse = { sqlserver: makeParser(lib, 'sqlserver'), oracle: makeParser(lib, 'oracle') };
  const failures = selfTest(parse);
  const counts = { sqlserver: 0, oracle: 0 };
  const used = new Set();
  for (const folder of folders) {
    if (!fs.existsSync(folder) || !fs.statSync(folder).isDirectory()) {
      failures.push(`${folder}: no such folder`);
      continue;
    }
    for (const file of sqlFiles(folder)) {
      const dialect = dialectOf(path.relative(folder, file)) || dialectOf(file);
      if (!dialect) {
        failures.push(`${file}: no dialect (put it under sqlserver/ or oracle/)`);
        continue;
      }
      const text = fs.readFileSync(file, 'utf8');
      const errors = parse[dialect](prepare(text, dialect, used));
      counts[dialect] += 1;
      if (errors.length) failures.push(`${file} (${dialect}):\n  ${errors.join('\n  ')}`);
    }
  }
  console.log(`parsed ${counts.sqlserver} SQL Server and ${counts.oracle} Oracle texts` +
    (used.size ? `; read through rewrites: ${[...used].join(', ')}` : ''));
  for (const f of failures) console.error(f);
  return failures.length ? 1 : 0;
}

process.exitCode = main(process.argv.slice(2));
