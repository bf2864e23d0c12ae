# npm_pack SPEC SHA256 FOLDER: prints the path of the package's tarball in FOLDER, downloading it
# with `npm pack` (which runs nothing from the package) when it is not there whole. A tarball
# whose checksum differs is refused before anything is unpacked.
npm_pack() {
  local spec=$1 sum=$2 folder=$3
  local file="$folder/$(echo "${spec#@}" | tr '/@' '--').tgz"
  if [ -f "$file" ] && echo "$sum  $file" | sha256sum --check --status; then
    echo "$file"
    return
  fi
  local work
  work=$(mktemp -d)
  (cd "$work" && npm pack --silent --ignore-scripts "$spec" >/dev/null)
  local packed=("$work"/*.tgz)
  if ! echo "$sum  ${packed[0]}" | sha256sum --check --status; then
    echo "npm_pack: checksum mismatch for $spec" >&2
    rm -rf "$work"
    exit 1
  fi
  mv "${packed[0]}" "$file"
  rm -rf "$work"
  echo "$file"
}
