// Checks that the page API's declarations and its scripts name the same things: every
// namespace member, class method and accessor the scripts define is declared, and every one
// declared exists. Runs the API scripts in Node (they touch the page only when called) and
// reads the declarations with the TypeScript compiler that tsc belongs to.
//
// usage: node api_members.js <tsc executable> <declarations .d.ts> <api scripts folder>
'use strict';

const fs = require('fs');
const path = require('path');
const vm = require('vm');

const [tscPath, declarationsPath, scriptsDir] = process.argv.slice(2);
// tsc lives in <package>/bin/tsc for both the Debian and the npm layout.
const ts = require(path.resolve(path.dirname(fs.realpathSync(tscPath)), '..'));

// ---- what the scripts define ----
globalThis.window = globalThis;
for (const name of ['core', 'dialog', 'http', 'opener', 'updater']) {
  const file = path.join(scriptsDir, `${name}.js`);
  vm.runInThisContext(fs.readFileSync(file, 'utf8'), { filename: file });
}

// Methods and accessors of a class and its bases, up to (not including) Object.
function classMembers(cls) {
  const names = new Set();
  for (let proto = cls.prototype; proto && proto !== Object.prototype; proto = Object.getPrototypeOf(proto)) {
    for (const name of Object.getOwnPropertyNames(proto)) if (name !== 'constructor') names.add(name);
  }
  for (let c = cls; c && c !== Function.prototype; c = Object.getPrototypeOf(c)) {
    for (const name of Object.getOwnPropertyNames(c)) {
      if (!['length', 'name', 'prototype'].includes(name)) names.add(`static ${name}`);
    }
  }
  return names;
}

const runtime = new Map();
for (const [namespace, members] of Object.entries(window.__BRIDGE__)) {
  runtime.set(namespace, new Set(Object.keys(members)));
  for (const [name, value] of Object.entries(members)) {
    if (typeof value === 'function' && /^class\b/.test(Function.prototype.toString.call(value))) {
      runtime.set(`${namespace}.${name}`, classMembers(value));
    }
  }
}

// ---- what the declarations say ----
const program = ts.createProgram([declarationsPath], { noEmit: true, types: [], lib: ['lib.es2022.d.ts', 'lib.dom.d.ts'] });
const checker = program.getTypeChecker();
const source = program.getSourceFile(declarationsPath);
const root = checker
  .getSymbolsInScope(source, ts.SymbolFlags.Namespace)
  .find((s) => s.name === 'VellicoBridge');

const declaredClassMembers = (symbol) => {
  const names = new Set();
  const methodLike = ts.SymbolFlags.Method | ts.SymbolFlags.GetAccessor | ts.SymbolFlags.SetAccessor;
  const instance = checker.getDeclaredTypeOfSymbol(symbol);
  for (const p of checker.getPropertiesOfType(instance)) if (p.flags & methodLike) names.add(p.name);
  const statics = checker.getTypeOfSymbolAtLocation(symbol, symbol.valueDeclaration);
  for (const p of checker.getPropertiesOfType(statics)) {
    if (p.name !== 'prototype' && p.flags & (methodLike | ts.SymbolFlags.Property)) names.add(`static ${p.name}`);
  }
  return names;
};

const declared = new Map();
for (const namespace of checker.getExportsOfModule(root)) {
  if (!(namespace.flags & ts.SymbolFlags.ValueModule)) continue;
  const values = checker.getExportsOfModule(namespace).filter((s) => s.flags & ts.SymbolFlags.Value);
  declared.set(namespace.name, new Set(values.map((s) => s.name)));
  for (const value of values) {
    if (value.flags & ts.SymbolFlags.Class) {
      declared.set(`${namespace.name}.${value.name}`, declaredClassMembers(value));
    }
  }
}

// Class fields (width, label, rid...) are declared as properties; the scripts set them in
// constructors, so only methods and accessors are compared for instances.
let problems = 0;
for (const key of new Set([...runtime.keys(), ...declared.keys()])) {
  const have = runtime.get(key) ?? new Set();
  const want = declared.get(key) ?? new Set();
  for (const name of have) {
    if (!want.has(name)) {
      console.error(`${key}: ${name} is defined by the scripts but not declared`);
      problems++;
    }
  }
  for (const name of want) {
    if (!have.has(name)) {
      console.error(`${key}: ${name} is declared but the scripts do not define it`);
      problems++;
    }
  }
}
console.log(`${runtime.size} namespaces and classes compared, ${problems} differences`);
process.exit(problems === 0 ? 0 : 1);
