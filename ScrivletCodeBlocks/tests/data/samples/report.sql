-- monthly totals
SELECT c.name, SUM(o.total) AS total, COUNT(*) FILTER (WHERE o.paid) AS paid
FROM customers c
LEFT JOIN orders o ON o.customer_id = c.id
WHERE o.created_at >= DATE '2024-01-01' AND c.name LIKE 'A%'
GROUP BY c.name
HAVING SUM(o.total) > 100.50
ORDER BY total DESC;
