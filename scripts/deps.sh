# Debian packages the build, the tests and the examples need; installed when missing.
ZUL_PACKAGES=(g++ cmake make libgtest-dev libgmock-dev libbenchmark-dev libboost-dev
              libboost-system-dev libtinyxml-dev clang libclang-rt-14-dev libcereal-dev tzdata)

install_deps() {
  local missing=()
  for p in "${ZUL_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
      echo "missing packages: ${missing[*]} (run as root to install them)" >&2
      return 1
    fi
    apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
  fi
}
# The layering check of scripts/test.sh.
ZUL_PACKAGES+=(python3)
