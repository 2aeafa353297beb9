/// <reference types="vite/client" />

/** The built-in backend address, a build setting (TESSALINE_DEFAULT_BACKEND_URL). */
declare const __TESSALINE_DEFAULT_BACKEND_URL__: string;
