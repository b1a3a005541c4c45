// The reader page's own script is served beside every page; its behaviour comes with the detail view.
