// The main window's units land here.
