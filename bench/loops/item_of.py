"""Every item of a string of n items ("1,2,3,..."), split once and taken by
index as a Python program would; prints the sum of their lengths.
python3 item_of.py N"""
import sys


def main(n):
    s = ",".join(str(i) for i in range(1, n + 1))
    items = s.split(",")
    total = 0
    for i in range(len(items)):
        total = total + len(items[i])
    return total


print(main(int(sys.argv[1])))
