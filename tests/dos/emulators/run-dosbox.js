// Runs one DOS run of the tests under a DOSBox built as WebAssembly (the npm package
// `emulators`: DOSBox-X, or a newer DOSBox than Debian's), without a window. Its arguments come
// through the environment, since the WebAssembly program takes node's own command line as its
// own:
//
//   DOS_RUN_EMULATOR  dosbox-x or dosbox-wasm
//   DOS_RUN_CONF      the configuration; its [autoexec] mounts the folders by their letters
//   DOS_RUN_FOLDERS   lines "letter=host folder": each goes in as the folder named by its letter
//   DOS_RUN_DONE      the file whose appearance ends the run ("t/DONE.TXT")
//   DOS_RUN_TIMEOUT   seconds before the run is given up
//
// The package takes files only, so each empty folder goes in holding the file _EMPTY_.$$$, which
// the run's batch deletes first where the drive can be written. When the run has ended, what each
// folder holds in the emulator is written back over the host folder (the files it changed or
// made, and the deletions), so that the tests read what landed as they do after Debian's DOSBox.
// Exit code 0 when the done file came, 3 on the timeout, 2 on a fault.
"use strict";
const fs = require("fs");
const path = require("path");
require("emulators");

const emulators = globalThis.emulators;
emulators.pathPrefix = path.join(path.dirname(require.resolve("emulators")), "/");

const Placeholder = "_EMPTY_.$$$";
const inputs = new Map(); // the emulated path of each file put in, with its bytes

function inputFiles(emulated, folder, files) {
    const entries = fs.readdirSync(folder, { withFileTypes: true });
    if (entries.length === 0)
        files.push({ path: emulated + "/" + Placeholder, contents: new Uint8Array(0) });
    for (const entry of entries) {
        const host = path.join(folder, entry.name);
        const name = emulated + "/" + entry.name;
        if (entry.isDirectory()) {
            inputFiles(name, host, files);
        } else if (entry.isFile()) {
            // A copy of its own: the package takes each array's whole underlying buffer, and
            // node's small Buffers share one pool.
            const bytes = fs.readFileSync(host);
            inputs.set(name, bytes);
            files.push({ path: name, contents: new Uint8Array(bytes) });
        }
    }
}

function findNode(tree, name) {
    return (tree.nodes || []).find((node) => node.name === name);
}

async function writeBack(ci, node, emulated, host) {
    fs.mkdirSync(host, { recursive: true });
    const kept = new Set();
    for (const child of node.nodes || []) {
        if (child.name === Placeholder)
            continue;
        kept.add(child.name);
        const target = path.join(host, child.name);
        if (child.nodes !== null) {
            if (fs.existsSync(target) && !fs.statSync(target).isDirectory())
                fs.rmSync(target);
            await writeBack(ci, child, emulated + "/" + child.name, target);
        } else {
            const bytes = Buffer.from(await ci.fsReadFile(emulated + "/" + child.name));
            const before = inputs.get(emulated + "/" + child.name);
            if (before !== undefined && before.equals(bytes))
                continue;
            if (fs.existsSync(target) && fs.statSync(target).isDirectory())
                fs.rmSync(target, { recursive: true });
            fs.writeFileSync(target, bytes);
        }
    }
    for (const name of fs.readdirSync(host))
        if (!kept.has(name))
            fs.rmSync(path.join(host, name), { recursive: true, force: true });
}

async function main() {
    const emulator = process.env.DOS_RUN_EMULATOR;
    const timeout = Number(process.env.DOS_RUN_TIMEOUT || "60") * 1000;
    const done = process.env.DOS_RUN_DONE;
    const files = [{ path: ".jsdos/dosbox.conf",
                     contents: new Uint8Array(fs.readFileSync(process.env.DOS_RUN_CONF)) }];
    const folderRoots = {};
    for (const line of (process.env.DOS_RUN_FOLDERS || "").split("\n").filter((l) => l)) {
        const at = line.indexOf("=");
        folderRoots[line.slice(0, at)] = line.slice(at + 1);
    }
    for (const [letter, folder] of Object.entries(folderRoots))
        inputFiles(letter, folder, files);

    const start = emulator === "dosbox-x" ? emulators.dosboxXNode : emulators.dosboxNode;
    const ci = await start.call(emulators, files);
    const console = [];
    ci.events().onStdout((text) => console.push(text));
    const [doneFolder, doneName] = done.split("/");
    const started = Date.now();
    let finished = false;
    while (Date.now() - started < timeout) {
        await new Promise((resolve) => setTimeout(resolve, 100));
        const tree = await ci.fsTree();
        const folder = findNode(tree, doneFolder);
        if (folder && findNode(folder, doneName)) {
            finished = true;
            break;
        }
    }
    const tree = await ci.fsTree();
    for (const [letter, folder] of Object.entries(folderRoots)) {
        const node = findNode(tree, letter);
        if (node)
            await writeBack(ci, node, letter, folder);
    }
    process.stdout.write(console.join(""));
    process.stdout.write(`\n${emulator}: ${finished ? "done" : "timed out"} after ${Date.now() - started} ms\n`);
    process.exit(finished ? 0 : 3);
}

main().catch((error) => {
    process.stdout.write(`run-dosbox: ${error && error.stack ? error.stack : error}\n`);
    process.exit(2);
});
