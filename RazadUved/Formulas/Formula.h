#pragma once

// The formula language's front door: the tree, reading formula text into a
// tree and printing a tree as text.
#include "RazadUved/Formulas/FormulaExpr.h"
#include "RazadUved/Formulas/FormulaParser.h"
#include "RazadUved/Formulas/FormulaPrinter.h"
