// Builds the page library from its one source, brivane.js, into OUTDIR:
//   brivane.js    the classic script (the source as it is; the global `brivane`)
//   brivane.mjs   an ES module: the same code, then `export default brivane` and one named
//                 export per member of the library object (the services)
//   brivane.d.ts, brivane.d.mts   the declarations, for either build
// Usage: node build.mjs OUTDIR
import fs from 'node:fs';
import path from 'node:path';
import vm from 'node:vm';
import { fileURLToPath } from 'node:url';

export const here = path.dirname(fileURLToPath(import.meta.url));

// A window with just what the library touches while it loads (no engine, no shell).
export function stubWindow() {
    const document = {
        readyState: 'complete',
        addEventListener() {},
        createEvent() { return { initEvent() {} }; },
        dispatchEvent() {},
    };
    const window = { document, setTimeout, Promise, console, btoa, atob, ArrayBuffer, Uint8Array, JSON };
    window.window = window;
    return window;
}

// Runs a classic-script source in a stub window and returns that window.
export function runClassic(source, window = stubWindow()) {
    vm.runInNewContext(source, window, { filename: 'brivane.js' });
    return window;
}

// The names the module exports besides the default: the library object's own members.
export function exportNames(source) {
    return Object.keys(runClassic(source).brivane);
}

export function moduleText(source) {
    const names = exportNames(source);
    return '// Generated from pagelib/brivane.js by pagelib/build.mjs: the page library as an ES module.\n' +
        '// Importing it sets the bridge up once per page (window.brivane, as the classic script does).\n' +
        source.replace(/\s*$/, '\n') +
        '\nconst brivane = window.brivane;\nexport default brivane;\n' +
        names.map((n) => `export const ${n} = brivane.${n};\n`).join('');
}

function writeIfChanged(file, text) {
    if (fs.existsSync(file) && fs.readFileSync(file, 'utf8') === text) return;
    fs.writeFileSync(file, text);
}

if (process.argv[1] && path.resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
    const out = process.argv[2];
    if (!out) {
        console.error('usage: node build.mjs OUTDIR');
        process.exit(2);
    }
    fs.mkdirSync(out, { recursive: true });
    const source = fs.readFileSync(path.join(here, 'brivane.js'), 'utf8');
    const declarations = fs.readFileSync(path.join(here, 'brivane.d.ts'), 'utf8');
    writeIfChanged(path.join(out, 'brivane.js'), source);
    writeIfChanged(path.join(out, 'brivane.mjs'), moduleText(source));
    writeIfChanged(path.join(out, 'brivane.d.ts'), declarations);
    writeIfChanged(path.join(out, 'brivane.d.mts'), declarations);
}
