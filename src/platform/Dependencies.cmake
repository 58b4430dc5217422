# Debian packages the runner links. Each area adds its own here.
