#pragma once

namespace scrivlet {

// Providers that run outside scripts in Qt's JavaScript engine (the bridges'
// MathJax and highlight.js bundles) make its compiler log a lint line for every
// variable used above its declaration: hundreds of lines about code that is not
// ours, at every start. This turns off the warnings of the category
// "qt.qml.compiler", once per process, and leaves every other category to the
// filter installed before. Call it before the first script is compiled; any
// thread.
void quietScriptCompilerLint();

}  // namespace scrivlet
