# dravelin preview (tool/Preview*.cpp, tool/preview/page.html): the library
# of its HTTP server.
APT_PACKAGES += libcpp-httplib-dev
