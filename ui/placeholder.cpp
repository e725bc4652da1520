// Widget-side units of the interface framework land here.
