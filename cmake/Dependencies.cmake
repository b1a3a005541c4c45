# Every outside library the project links, found once and exposed as imported targets.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(simdjson REQUIRED)
find_package(spdlog REQUIRED)
find_package(GTest REQUIRED)

pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0 gobject-2.0 gio-2.0)
pkg_check_modules(GIO_UNIX REQUIRED IMPORTED_TARGET gio-unix-2.0)
pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
pkg_check_modules(SQLITE REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET libcrypto)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(SECRET REQUIRED IMPORTED_TARGET libsecret-1)
pkg_check_modules(EBOOK REQUIRED IMPORTED_TARGET libebook-1.2)
pkg_check_modules(GDKPIXBUF REQUIRED IMPORTED_TARGET gdk-pixbuf-2.0)
pkg_check_modules(LIBICAL REQUIRED IMPORTED_TARGET libical)
pkg_check_modules(LIBETPAN REQUIRED IMPORTED_TARGET libetpan)
# Debian's libetpan.pc passes on the linker specs of its own package build, one of which makes every program
# linking it position-dependent (loaded at a fixed address) and clang warn at each link: only those are left out.
get_target_property(etpan_link_options PkgConfig::LIBETPAN INTERFACE_LINK_OPTIONS)
if(etpan_link_options)
  list(FILTER etpan_link_options EXCLUDE REGEX "^-specs=")
  set_target_properties(PkgConfig::LIBETPAN PROPERTIES INTERFACE_LINK_OPTIONS "${etpan_link_options}")
endif()
pkg_check_modules(LIBXML2 REQUIRED IMPORTED_TARGET libxml-2.0)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(PLIST REQUIRED IMPORTED_TARGET libplist-2.0)
pkg_check_modules(PANGOCAIRO REQUIRED IMPORTED_TARGET pangocairo cairo)
pkg_check_modules(LIBPSL REQUIRED IMPORTED_TARGET libpsl)
# Debian's cpp-httplib is a shared library built with its TLS and compression switches on: its pkg-config flags
# must be used wherever httplib.h is included, for the ABI to match.
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)

if(VANTOR_GUI)
  pkg_check_modules(GTKMM REQUIRED IMPORTED_TARGET gtkmm-4.0)
  pkg_check_modules(WEBKIT REQUIRED IMPORTED_TARGET webkitgtk-6.0)
  pkg_check_modules(GTK_UNIX_PRINT REQUIRED IMPORTED_TARGET gtk4-unix-print)
  # The desktop's thumbnailers (the thumbnail factory of GNOME's desktop library).
  pkg_check_modules(GNOME_DESKTOP REQUIRED IMPORTED_TARGET gnome-desktop-4)
endif()
