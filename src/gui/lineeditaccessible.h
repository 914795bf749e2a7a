#pragma once

namespace telvoro {

// Every QLineEdit of the program reads to screen readers through an
// accessible interface of ours, the same as Qt's but for its text
// attributes. Qt 6.4's line edit answers an attribute run as empty (from
// the offset asked to the same offset), and Orca 43 builds the line it
// speaks from those runs: each box's text was heard one letter short
// ("Iva" for "Ivan", "733" for the number 7333). Here the run is the whole
// text: a line edit has one format. Installed once, before the first box
// is made (MakeTextBox does it); it then serves every line edit, the
// dialogs' and the spin boxes' own too.
void InstallLineEditAccessible();

}  // namespace telvoro
