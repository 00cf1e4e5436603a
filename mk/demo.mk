DEMO_COMMAND ?= @echo "no demo yet"
