// Checks the page library against its declarations, in one run:
// 1. the TypeScript compiler (no output; tsconfig.json) over types-test.ts, which uses every service through
//    the ES module's imports and the classic global, and over the examples of
//    docs/page-library.md (each ```js block, type-checked as a page script);
// 2. the library's real object (brivane.js run in a stub window) against the declared
//    `Brivane` type: the same members, the same number of arguments per function;
// 3. the ES module build (BUILD_DIR/brivane.mjs, when given): its default export is the
//    page's window.brivane and its named exports are the library's members.
// Usage: node check.mjs [BUILD_DIR]; exits 1 with a line per problem.
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import { createRequire } from 'node:module';
import { here, runClassic, exportNames } from './build.mjs';

const problems = [];
let ts;
try {
    ts = createRequire(import.meta.url)('typescript');
} catch {
    console.error('typescript is not installed in pagelib/node_modules: run scripts/install-deps.sh ' +
                  '(or npm ci in pagelib/)');
    process.exit(1);
}

// The docs' examples as one script file of the program.
const docsFile = path.join(here, '..', 'docs', 'page-library.md');
const docs = fs.readFileSync(docsFile, 'utf8');
const exampleLines = [];
const docLines = docs.split('\n');
// Lines keep their numbers; each example is a block of its own, so their names stay apart.
for (let i = 0, inBlock = false, inFence = false; i < docLines.length; i++) {
    if (/^```/.test(docLines[i])) {
        inFence = !inFence;
        const wasBlock = inBlock;
        inBlock = inFence && docLines[i] === '```js';
        exampleLines.push(inBlock ? '{' : wasBlock ? '}' : '');
        continue;
    }
    exampleLines.push(inBlock ? docLines[i] : '');
}
if (!docs.includes('```js')) problems.push(`${docsFile}: no \`\`\`js examples found`);
const examplesName = path.join(here, 'docs-examples.js');
// The examples run in a page's async function (they may await).
const examplesText = '// @ts-check\n(async () => {' + exampleLines.slice(1).join('\n') + '\n})();\n';

const config = ts.getParsedCommandLineOfConfigFile(path.join(here, 'tsconfig.json'), {}, {
    ...ts.sys, onUnRecoverableConfigFileDiagnostic: (d) => problems.push(ts.flattenDiagnosticMessageText(d.messageText, '\n')),
});
const options = config.options;
const roots = [...config.fileNames, examplesName];
const host = ts.createCompilerHost(options);
const readFile = host.readFile.bind(host);
const fileExists = host.fileExists.bind(host);
host.readFile = (f) => (path.resolve(f) === examplesName ? examplesText : readFile(f));
host.fileExists = (f) => path.resolve(f) === examplesName || fileExists(f);
const getSourceFile = host.getSourceFile.bind(host);
host.getSourceFile = (f, v, onError) => (path.resolve(f) === examplesName
    ? ts.createSourceFile(f, examplesText, v) : getSourceFile(f, v, onError));
const program = ts.createProgram(roots, options, host);
for (const d of ts.getPreEmitDiagnostics(program)) {
    const message = ts.flattenDiagnosticMessageText(d.messageText, '\n');
    if (d.file) {
        const { line, character } = d.file.getLineAndCharacterOfPosition(d.start);
        // An example's line is the line in the .md file (the wrapper adds one line on top).
        const name = path.resolve(d.file.fileName) === examplesName ? docsFile : d.file.fileName;
        problems.push(`${name}:${line + 1}:${character + 1}: ${message}`);
    } else {
        problems.push(message);
    }
}

// The declared shape against the real object.
const checker = program.getTypeChecker();
const declarations = program.getSourceFile(path.join(here, 'brivane.d.ts'));
const symbolOf = (name) => checker.getExportsOfModule(checker.getSymbolAtLocation(declarations))
    .find((s) => s.name === name);
const source = fs.readFileSync(path.join(here, 'brivane.js'), 'utf8');
const window = runClassic(source);

function arity(signature) {
    return signature.parameters.filter((p) => {
        const decl = p.valueDeclaration;
        return !(decl && decl.dotDotDotToken);
    }).length;
}

function compare(type, value, where) {
    const signatures = type.getCallSignatures();
    if (signatures.length) {
        if (typeof value !== 'function') return problems.push(`${where}: declared a function, is ${typeof value}`);
        const declared = Math.max(...signatures.map(arity));
        if (declared !== value.length) {
            problems.push(`${where}: declared with ${declared} argument(s), the library takes ${value.length}`);
        }
        return;
    }
    const properties = type.getProperties();
    if (!properties.length || value === null || typeof value !== 'object') return;
    for (const p of properties) {
        const optional = (p.flags & ts.SymbolFlags.Optional) !== 0;
        if (!(p.name in value)) {
            if (!optional) problems.push(`${where}.${p.name}: declared, missing from the library`);
            continue;
        }
        compare(checker.getTypeOfSymbolAtLocation(p, declarations), value[p.name], `${where}.${p.name}`);
    }
    const declaredNames = new Set(properties.map((p) => p.name));
    for (const key of Object.keys(value)) {
        if (!key.startsWith('_') && !declaredNames.has(key)) {
            problems.push(`${where}.${key}: in the library, not declared`);
        }
    }
}

const brivaneType = symbolOf('Brivane');
const execModuleType = symbolOf('ExecModule');
if (!brivaneType || !execModuleType) {
    problems.push('brivane.d.ts: interfaces Brivane and ExecModule not found');
} else {
    compare(checker.getDeclaredTypeOfSymbol(brivaneType), window.brivane, 'brivane');
    compare(checker.getDeclaredTypeOfSymbol(execModuleType), window.brivane.require('brivane/exec'),
            "brivane.require('brivane/exec')");
}

// The ES module build: loaded into a stub window of its own.
const buildDir = process.argv[2];
if (buildDir) {
    const moduleFile = path.resolve(buildDir, 'brivane.mjs');
    const page = runClassic('', undefined);
    globalThis.window = page;
    globalThis.document = page.document;
    const mod = await import(pathToFileURL(moduleFile).href);
    if (!page.brivane || mod.default !== page.brivane) {
        problems.push(`${moduleFile}: the default export is not the page's window.brivane`);
    } else {
        const names = exportNames(source);
        const exported = Object.keys(mod).filter((n) => n !== 'default');
        for (const n of names) {
            if (mod[n] !== page.brivane[n]) problems.push(`${moduleFile}: export ${n} is not brivane.${n}`);
        }
        for (const n of exported) {
            if (!names.includes(n)) problems.push(`${moduleFile}: export ${n} is not a member of the library`);
        }
    }
    if (fs.readFileSync(path.resolve(buildDir, 'brivane.js'), 'utf8') !== source) {
        problems.push(`${buildDir}/brivane.js: differs from pagelib/brivane.js (rebuild)`);
    }
}

for (const p of problems) console.error(p);
if (problems.length) process.exit(1);
console.log('page library: declarations, docs examples and builds agree');
