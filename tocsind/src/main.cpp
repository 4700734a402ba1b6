// Placeholder until the daemon's entry lands.
int main() { return 1; }
