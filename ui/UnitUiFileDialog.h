#pragma once
// The file dialog every window uses to ask for a file: Qt's own dialog,
// whose texts come through the catalog (a desktop's native one speaks the
// system's language), sized for the interface text size.

class QFileDialog;

// Shows `dialog` modally as above; returns QDialog::exec's result.
int ExecUiFileDialog(QFileDialog &dialog);
